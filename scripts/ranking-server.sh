#!/bin/sh
# make ranking-server: the ranking server in the foreground, on
# RANKING_ADDRESS:RANKING_PORT (127.0.0.1:8080), with a PostgreSQL cluster
# of its own in build/ranking-db/ (made on the first start) listening on a
# Unix socket there only. Ctrl+C, SIGTERM or a closed terminal stops both.
#   sh scripts/ranking-server.sh SERVER [--database URL] [server options...]
# With --database (or RANKING_DATABASE) the server uses that database and
# no cluster is started. Unless --token-file or RANKING_OPERATOR_TOKEN gives
# one, the operator's token is made once in build/ranking-token and handed
# to the server. A start after one that was killed (kill -9, a closed
# terminal) first stops what that one left running, found by the pid files
# in the cluster's folder.
set -eu
server=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd -P)
build=$root/build
db_port=${RANKING_DB_PORT:-5433}
: "${RANKING_ADDRESS:=127.0.0.1}" "${RANKING_PORT:=8080}"
export RANKING_ADDRESS RANKING_PORT

say() { echo "ranking-server: $*" >&2; }

external=${RANKING_DATABASE:-}
token_given=${RANKING_OPERATOR_TOKEN:-}
for arg in "$@"; do
  case $arg in
  --database) external=yes ;;
  --token-file) token_given=yes ;;
  esac
done

# The operator's token, for archiving a board without a restart: 32 random
# bytes in hex, made under umask 077 so no one else can read it even for a
# moment, and moved into place whole.
token_file=
make_token() {
  [ -z "$token_given" ] || return 0
  token_file=$build/ranking-token
  if [ -s "$token_file" ]; then
    say "the operator's token is in $token_file"
    [ -z "$(find "$token_file" -perm /077)" ] || say "$token_file is readable by others: chmod 600 it"
    return 0
  fi
  mkdir -p "$build"
  (
    umask 077
    od -An -tx1 -N32 /dev/urandom | tr -d ' \n' >"$token_file.new"
    echo >>"$token_file.new"
    mv -f "$token_file.new" "$token_file"
  )
  say "made the operator's token in $token_file"
}

if [ -n "$external" ]; then
  make_token
  [ -z "$token_file" ] || set -- "$@" --token-file "$token_file"
  exec "$server" "$@"
fi

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bin" ]; then
  say "PostgreSQL is not installed (apt-get install postgresql)"
  exit 1
fi
# PostgreSQL refuses to run as root: as root the cluster is the postgres
# user's, in a folder that user can reach. A clone it cannot reach (one
# under a mode-700 home) has its cluster in that user's own folder instead,
# named by the clone's path.
as_owner() { "$@"; }
dir=$build/ranking-db
mkdir -p "$build"
if [ "$(id -u)" = 0 ]; then
  # (From /: the postgres user may not be let into the current folder.)
  as_owner() { (cd / && runuser -u postgres -- "$@"); }
  if ! runuser -u postgres -- test -x "$build"; then
    dir=/var/lib/postgresql/myupo-ranking/$(printf %s "$root" | sha256sum | cut -c1-16)
    say "the postgres user cannot reach $build: the database cluster is in $dir"
    mkdir -p "$dir"
    chown postgres "${dir%/*}"
  fi
  mkdir -p "$dir"
  chown postgres "$dir"
else
  mkdir -p "$dir"
fi
script_pids=$dir/script.pid
server_pids=$dir/server.pid

# Whether process $1 is ours and still the one its pid file was written for:
# a start of this script, or the server one started on this cluster (its
# arguments name the cluster's folder). A pid taken since by another
# program, or a dead one's, is neither.
args_of() {
  [ "$(stat -c %u "/proc/$1" 2>/dev/null)" = "$(id -u)" ] || return 1
  args=$(tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null) || return 1
}
is_start() { args_of "$1" && case $args in *ranking-server.sh\ *) ;; *) false ;; esac; }
is_server() { args_of "$1" && case $args in *" --database host=$dir port="*) ;; *) false ;; esac; }
pid_in() {
  pid=$(head -n 1 "$1" 2>/dev/null) || pid=
  case $pid in '' | *[!0-9]*) pid= ;; esac
}

# Asks the server to stop, and kills it if it has not within 15 s.
end_server() {
  kill -TERM "$1" 2>/dev/null || return 0
  i=0
  while is_server "$1" && [ "$i" -lt 150 ]; do
    sleep 0.1
    i=$((i + 1))
  done
  if is_server "$1"; then
    say "the server (pid $1) did not stop within 15 s: killing it"
    kill -KILL "$1" 2>/dev/null || true
  fi
}
cluster_runs() { as_owner "$bin/pg_ctl" -D "$dir/data" status >/dev/null 2>&1; }
stop_database() { as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 30 stop >/dev/null; }

# What a killed start left running: its server (which may be waiting for the
# database), then its cluster. A start still running is left alone.
pid_in "$script_pids"
if [ -n "$pid" ] && [ "$pid" != $$ ] && is_start "$pid"; then
  say "already running on this clone (pid $pid): stop that one first"
  exit 1
fi
pid_in "$server_pids"
if [ -n "$pid" ] && is_server "$pid"; then
  say "stopping the server the last start left running (pid $pid)"
  end_server "$pid"
fi
if cluster_runs; then
  say "stopping the database cluster the last start left running"
  stop_database || {
    say "it did not stop: see $dir/log"
    exit 1
  }
fi
rm -f "$server_pids"
echo $$ >"$script_pids"

server_pid=
cluster=
finish() {
  trap '' HUP INT TERM
  if [ -n "$server_pid" ]; then
    end_server "$server_pid"
    wait "$server_pid" 2>/dev/null || true
  fi
  if [ -n "$cluster" ] && cluster_runs; then
    stop_database || say "the database cluster did not stop: see $dir/log"
  fi
  rm -f "$server_pids" "$script_pids"
  [ -z "$cluster" ] || say "stopped"
}
trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

make_token
[ -z "$token_file" ] || set -- "$@" --token-file "$token_file"
if [ ! -f "$dir/data/PG_VERSION" ]; then
  say "making the database cluster in $dir/data"
  as_owner "$bin/initdb" -D "$dir/data" -A trust -U postgres >"$dir/initdb.log"
fi
cluster=yes
as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/log" -w -o "-k $dir -p $db_port -c listen_addresses=''" start >/dev/null
if ! "$bin/psql" -h "$dir" -p "$db_port" -U postgres -tAc "SELECT 1 FROM pg_database WHERE datname = 'myupo_ranking'" |
  grep -q 1; then
  "$bin/psql" -h "$dir" -p "$db_port" -U postgres -qc "CREATE DATABASE myupo_ranking"
fi

# The server ignores SIGHUP, as it does SIGINT (the shell leaves it ignored
# in a command started with &): a closed terminal, like Ctrl+C, stops it
# through this script, which then stops the cluster.
(
  trap '' HUP
  exec "$server" --database "host=$dir port=$db_port user=postgres dbname=myupo_ranking" "$@"
) &
server_pid=$!
echo "$server_pid" >"$server_pids"
trap 'end_server "$server_pid"' HUP INT TERM
status=0
wait "$server_pid" || status=$?
# A signal interrupts the first wait; the second collects the server's end.
wait "$server_pid" 2>/dev/null || true
server_pid=
exit "$status"

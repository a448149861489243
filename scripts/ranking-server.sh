#!/bin/sh
# make ranking-server: the ranking server in the foreground, on
# RANKING_ADDRESS:RANKING_PORT (127.0.0.1:8080), with a PostgreSQL cluster
# of its own in build/ranking-db/ (made on the first start) listening on a
# Unix socket there only. Ctrl+C or SIGTERM stops both.
#   sh scripts/ranking-server.sh SERVER [--database URL] [server options...]
# With --database (or RANKING_DATABASE) the server uses that database and
# no cluster is started.
set -eu
server=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/build/ranking-db
db_port=${RANKING_DB_PORT:-5433}
: "${RANKING_ADDRESS:=127.0.0.1}" "${RANKING_PORT:=8080}"
export RANKING_ADDRESS RANKING_PORT

external=${RANKING_DATABASE:-}
for arg in "$@"; do
  [ "$arg" = --database ] && external=yes
done
if [ -n "$external" ]; then
  exec "$server" "$@"
fi

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bin" ]; then
  echo "ranking-server: PostgreSQL is not installed (apt-get install postgresql)" >&2
  exit 1
fi
# PostgreSQL refuses to run as root: as root the cluster is the postgres
# user's, and every folder above it must let that user through.
as_owner() { "$@"; }
if [ "$(id -u)" = 0 ]; then
  as_owner() { runuser -u postgres -- "$@"; }
  mkdir -p "$dir"
  chown postgres "$dir"
  if ! runuser -u postgres -- test -x "$dir"; then
    blocked=$dir
    folder=$dir
    while [ "$folder" != / ]; do
      runuser -u postgres -- test -x "$folder" || blocked=$folder
      folder=$(dirname "$folder")
    done
    echo "ranking-server: the postgres user cannot reach $dir: $blocked is closed to it" >&2
    echo "ranking-server: (a clone under a mode-700 home?) open it with chmod o+x, clone elsewhere, or use --database URL" >&2
    exit 1
  fi
else
  mkdir -p "$dir"
fi
if [ ! -f "$dir/data/PG_VERSION" ]; then
  echo "ranking-server: making the database cluster in $dir/data" >&2
  as_owner "$bin/initdb" -D "$dir/data" -A trust -U postgres >"$dir/initdb.log"
fi
as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/log" -w -o "-k $dir -p $db_port -c listen_addresses=''" start >/dev/null
stop_database() { as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null || true; }
if ! "$bin/psql" -h "$dir" -p "$db_port" -U postgres -tAc "SELECT 1 FROM pg_database WHERE datname = 'myupo_ranking'" |
  grep -q 1; then
  "$bin/psql" -h "$dir" -p "$db_port" -U postgres -qc "CREATE DATABASE myupo_ranking" || {
    stop_database
    exit 1
  }
fi

"$server" --database "host=$dir port=$db_port user=postgres dbname=myupo_ranking" "$@" &
pid=$!
stop() {
  kill -TERM "$pid" 2>/dev/null || true
}
trap stop INT TERM
status=0
wait "$pid" || status=$?
# A signal interrupts the first wait; the second waits for the server's end.
wait "$pid" 2>/dev/null || true
stop_database
echo "ranking-server: stopped" >&2
exit "$status"

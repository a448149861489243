#!/bin/sh
# Runs a command on a private Xvfb display of its own and removes the
# display afterwards. Every script and end-to-end test that needs a real
# window starts its display here.
#
#   sh scripts/xvfb-run.sh WxH command [args...]
#       DISPLAY (and MYUPO_XVFB_DISPLAY) are exported for the command; the
#       exit status is the command's.
#   sh scripts/xvfb-run.sh --serve WxH
#       prints the display (":N") on a line of its own once it answers, then
#       keeps it until this script gets SIGTERM or SIGINT (for the Python
#       end-to-end tests, which start a display per game).
#
# Several test runs may start displays at the same moment, so the number is
# drawn at random from a wide range (XVFB_MIN..XVFB_MAX, default
# 1000..29999) and another is drawn when Xvfb cannot take it. The server runs
# with -noreset: otherwise it resets when the readiness probe disconnects,
# and a client connecting at that moment finds no display.
set -u

serve=0
if [ "${1:-}" = --serve ]; then
  serve=1
  shift
fi
if [ $# -lt $((serve ? 1 : 2)) ]; then
  echo "usage: sh $0 WxH command [args...] | sh $0 --serve WxH" >&2
  exit 2
fi
size=$1
shift
case $size in
  [1-9]*x[1-9]*) ;;
  *)
    echo "xvfb-run: size must be WxH, got '$size'" >&2
    exit 2
    ;;
esac
for tool in Xvfb xdpyinfo od; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "xvfb-run: missing tool $tool (sh scripts/deps.sh test)" >&2
    exit 2
  fi
done
low=${XVFB_MIN:-1000}
high=${XVFB_MAX:-29999}

xvfb_pid=
child_pid=
log=$(mktemp "${TMPDIR:-/tmp}/myupo_xvfb.XXXXXX") || exit 2

stop() {
  if [ -n "$child_pid" ]; then
    kill -TERM "$child_pid" 2>/dev/null
    wait "$child_pid" 2>/dev/null
    child_pid=
  fi
  if [ -n "$xvfb_pid" ]; then
    kill -TERM "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
  fi
  rm -f "$log"
}
trap stop EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# True once the process has ended (gone, or a zombie not yet reaped).
ended() {
  [ ! -e "/proc/$1" ] && return 0
  state=$(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)
  [ "$state" = Z ] || [ -z "$state" ]
}

# Starts Xvfb on display $1; true once it answers and the display's lock
# file names our server (not one that someone else started on the number).
try_display() {
  n=$1
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && return 1
  Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp -noreset >"$log" 2>&1 &
  xvfb_pid=$!
  i=0
  while [ $i -lt 200 ]; do
    ended "$xvfb_pid" && break
    if DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
      owner=$(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null)
      [ "$owner" = "$xvfb_pid" ] && return 0
      break
    fi
    i=$((i + 1))
    sleep 0.05
  done
  kill -TERM "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=
  return 1
}

display=
tries=0
while [ $tries -lt 30 ]; do
  tries=$((tries + 1))
  r=$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')
  n=$((low + r % (high - low + 1)))
  if try_display "$n"; then
    display=":$n"
    break
  fi
done
if [ -z "$display" ]; then
  echo "xvfb-run: no display started in $tries tries in :$low..:$high; last server log:" >&2
  cat "$log" >&2
  exit 2
fi

export DISPLAY="$display" MYUPO_XVFB_DISPLAY="$display"
if [ "$serve" = 1 ]; then
  echo "$display"
  # Until a signal ends this script (the trap stops the server) or the
  # server ends by itself.
  wait "$xvfb_pid"
  xvfb_pid=
  echo "xvfb-run: the server on $display ended by itself" >&2
  exit 1
fi
# In the background so a signal reaches the trap at once and is passed on;
# the command keeps this script's standard input.
"$@" <&0 &
child_pid=$!
wait "$child_pid"
status=$?
# A trapped signal interrupts wait; the trap's exit then stops both.
child_pid=
exit $status

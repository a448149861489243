#!/bin/sh
# Runs a command on a private Xvfb display of its own and removes the
# display afterwards. The shell scripts that need a real window start their
# display here; the Python end-to-end tests start theirs the same way
# (tests/e2e/e2e_lib.py).
#
#   sh scripts/xvfb-run.sh WxH command [args...]
#
# DISPLAY (and MYUPO_XVFB_DISPLAY) are exported for the command; the exit
# status is the command's.
#
# Xvfb picks a free display number itself and writes it to a pipe once it
# accepts clients (-displayfd), so any number of runs may start at once.
# -noreset: otherwise the server resets whenever its last client leaves, and
# a client connecting during the reset finds no display.
set -u

if [ $# -lt 2 ]; then
  echo "usage: sh $0 WxH command [args...]" >&2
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
sh "$(dirname "$0")/lib/need-packages.sh" --check xvfb-run xvfb || exit 2

xvfb_pid=
child_pid=
dir=$(mktemp -d "${TMPDIR:-/tmp}/myupo_xvfb.XXXXXX") || exit 2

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
  rm -rf "$dir"
}
trap stop EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

mkfifo "$dir/display" || exit 2
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$dir/display" >"$dir/log" 2>&1 &
xvfb_pid=$!
# The number, or nothing when the server ends first (the pipe closes).
number=
read -r number <"$dir/display"
case $number in
  '' | *[!0-9]*)
    echo "xvfb-run: Xvfb started no display; its log:" >&2
    cat "$dir/log" >&2
    exit 2
    ;;
esac

export DISPLAY=":$number" MYUPO_XVFB_DISPLAY=":$number"
# In the background so a signal reaches the trap at once and is passed on;
# the command keeps this script's standard input.
"$@" <&0 &
child_pid=$!
wait "$child_pid"
status=$?
# A trapped signal interrupts wait; the trap's exit then stops both.
child_pid=
exit $status

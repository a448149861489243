#!/bin/sh
# A short soak of the real binary in a real X window (40 s): random Space
# presses through title, flights and results; the game must keep running
# with a flat resident set and exit with code 0 on SIGTERM. The long run is
# `sh scripts/window_soak.sh` (10 minutes).
# Usage: sh window_soak_test.sh <myupo-binary> <repo-root>
if [ $# -ne 2 ]; then
  echo "usage: sh $0 <myupo-binary> <repo-root>" >&2
  exit 2
fi
sh "$2/scripts/window_soak.sh" 40 "$1"
status=$?
[ $status -eq 0 ] || echo "FAIL window_soak_test (exit $status)"
exit $status

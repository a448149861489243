#!/bin/sh
# The long soak of the real game in a real X window (tests/e2e/window_soak.py
# says what it does and judges): ten minutes by default, on the release build.
#
#   sh scripts/window_soak.sh [seconds, default 600] [myupo binary]
#
# SOAK_SEED fixes the key schedule; SOAK_SAMPLES=<file> keeps the samples
# ("seconds rss_kb" lines).
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
sh "$ROOT/scripts/lib/need-packages.sh" --check window_soak xvfb xdotool python3-pil python3-numpy python3-xlib
exec /usr/bin/python3 "$ROOT/tests/e2e/window_soak.py" "${1:-600}" "${2:-$ROOT/build/release/myupo}" "$ROOT"

#!/bin/sh
# Smoke test of the real binary in a real X window: it starts full screen on
# a 640×480 Xvfb display, keeps running and drawing, and on SIGTERM exits
# with code 0 within a few seconds, leaving a ten-line ranking behind.
# Usage: sh smoke_test.sh <myupo-binary> <repo-root>
set -u

if [ $# -ne 2 ]; then
  echo "usage: sh $0 <myupo-binary> <repo-root>" >&2
  exit 2
fi
BIN=$(readlink -f "$1")
ROOT=$(readlink -f "$2")
IMPORT=/usr/bin/import     # ImageMagick by full path: another `convert`
IDENTIFY=/usr/bin/identify # or `import` may come first in PATH

GAME_PID=
WORK=

cleanup() {
  if [ -n "$GAME_PID" ] && kill -0 "$GAME_PID" 2>/dev/null; then
    kill -KILL "$GAME_PID" 2>/dev/null
    wait "$GAME_PID" 2>/dev/null
  fi
  if [ -n "$WORK" ]; then
    rm -rf "$WORK"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
  echo "FAIL smoke: $*"
  if [ -n "$WORK" ] && [ -s "$WORK/game.log" ]; then
    echo "--- game output ---"
    cat "$WORK/game.log"
  fi
  exit 1
}

# True once the process has ended (gone, or a zombie waiting to be reaped).
ended() {
  [ ! -e "/proc/$1" ] && return 0
  state=$(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)
  [ "$state" = Z ] || [ -z "$state" ]
}

[ -x "$BIN" ] || fail "no executable at $1"
# The whole test runs on a private display of its own.
if [ -z "${MYUPO_XVFB_DISPLAY:-}" ] || [ "$MYUPO_XVFB_DISPLAY" != "${DISPLAY:-}" ]; then
  exec sh "$ROOT/scripts/xvfb-run.sh" 640x480 sh "$0" "$BIN" "$ROOT"
fi
sh "$ROOT/scripts/lib/need-packages.sh" --check smoke xdotool imagemagick || fail "missing tools"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/myupo_smoke.XXXXXX") || fail "cannot make a temporary folder"

# The game reads its assets relative to the working folder and writes its
# ranking there.
mkdir "$WORK/run"
for asset in images sounds; do
  if [ -e "$ROOT/$asset" ]; then
    ln -s "$ROOT/$asset" "$WORK/run/$asset"
  fi
done

# A sanitizer build reports leaks at exit; only those inside third-party
# libraries are suppressed. Other builds ignore the variable.
LSAN_OPTIONS="suppressions=$ROOT/tests/sdl/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export LSAN_OPTIONS
(
  cd "$WORK/run" &&
    SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0 SDL_AUDIODRIVER=dummy exec "$BIN"
) >"$WORK/game.log" 2>&1 &
GAME_PID=$!

# Found by process id: xdotool's --name does not match non-ASCII titles.
i=0
until WINDOW=$(xdotool search --pid "$GAME_PID" 2>/dev/null | head -n 1) && [ -n "$WINDOW" ]; do
  i=$((i + 1))
  ended "$GAME_PID" && fail "the game ended before its window appeared"
  [ $i -gt 100 ] && fail "no window within 10 s"
  sleep 0.1
done
TITLE=$(xdotool getwindowname "$WINDOW")
[ "$TITLE" = 'ミュポ' ] || fail "window title is '$TITLE', expected ミュポ"

# Start-up loads the fonts, pictures and sounds before the first frame: the
# title screen puts something on the screen, more than one colour.
i=0
COLOURS=1
while :; do
  "$IMPORT" -window root "$WORK/shot.png" 2>"$WORK/import.log" || fail "screenshot failed: $(cat "$WORK/import.log")"
  COLOURS=$("$IDENTIFY" -format '%k' "$WORK/shot.png")
  [ "$COLOURS" -gt 1 ] && break
  ended "$GAME_PID" && fail "the game ended by itself while starting"
  i=$((i + 1))
  [ $i -gt 100 ] && fail "the screen showed a single colour for 10 s: nothing was drawn"
  sleep 0.1
done
SIZE=$("$IDENTIFY" -format '%wx%h' "$WORK/shot.png")
[ "$SIZE" = 640x480 ] || fail "screenshot is $SIZE, expected 640x480"
ended "$GAME_PID" && fail "the game ended by itself while running"

kill -TERM "$GAME_PID"
i=0
until ended "$GAME_PID"; do
  i=$((i + 1))
  [ $i -gt 50 ] && fail "the game was still running 5 s after SIGTERM"
  sleep 0.1
done
wait "$GAME_PID"
STATUS=$?
GAME_PID=
[ "$STATUS" -eq 0 ] || fail "exit code $STATUS after SIGTERM, expected 0"

RANKING="$WORK/run/__ranking.dat"
[ -f "$RANKING" ] || fail "no __ranking.dat written at exit"
LINES=$(awk 'END { print NR }' "$RANKING")
NUMBERS=$(grep -cE '^-?[0-9]+$' "$RANKING")
[ "$LINES" -eq 10 ] && [ "$NUMBERS" -eq 10 ] || fail "__ranking.dat has $LINES lines, $NUMBERS of them numbers; expected 10"

echo "PASS smoke: window ミュポ, screen $SIZE, $COLOURS colours on screen, exit 0 after SIGTERM, ranking written"
exit 0

#!/bin/sh
# A soak of the real game in a real X window: the release binary on a
# private 640×480 Xvfb, a visitor at the keyboard pressing Space at random
# (taps, holds and long dives; never Esc, which quits on the title), with the
# resident set sampled from /proc every two seconds. Space alone cycles the
# game round title → flight → result → retry …; with no __config.dat the
# stand's exhibition mode sends the visitor back to the title after three
# flights.
#
# Passes when, at the end, the game is still running, its resident set over
# the last window is less than 2 MB above the first window after warm-up
# (window: a minute, or a quarter of a short run; warm-up: a minute, or a
# fifth of a short run), a screenshot with every sample has seen the result
# screen's "Game Over" at least once, and on SIGTERM it exits with code 0.
# In an AddressSanitizer build the growth is shown but not judged: its
# quarantine holds on to freed blocks by design.
#
#   sh scripts/window_soak.sh [seconds, default 600] [myupo binary]
#
# SOAK_SEED fixes the key schedule; SOAK_SAMPLES=<file> keeps the samples
# ("seconds rss_kb" lines).
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_TOTAL=${1:-600}
BIN=$(readlink -f "${2:-$ROOT/build/release/myupo}")
SEED=${SOAK_SEED:-$(od -An -N2 -tu2 /dev/urandom | tr -d ' ')}
SAMPLE_EVERY=2
GROWTH_LIMIT_KB=2048
IMPORT=/usr/bin/import # ImageMagick by full path: another `convert`
CONVERT=/usr/bin/convert # or `import` may come first in PATH

GAME_PID=
KEYS_PID=
WORK=

cleanup() {
  if [ -n "$KEYS_PID" ]; then
    kill "$KEYS_PID" 2>/dev/null
    wait "$KEYS_PID" 2>/dev/null
    DISPLAY=${DISPLAY:-} xdotool keyup space 2>/dev/null
  fi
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
  echo "FAIL window soak: $*"
  if [ -n "$WORK" ] && [ -s "$WORK/game.log" ]; then
    echo "--- game output ---"
    tail -n 20 "$WORK/game.log"
  fi
  exit 1
}

# True once the process has ended (gone, or a zombie waiting to be reaped).
ended() {
  [ ! -e "/proc/$1" ] && return 0
  state=$(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)
  [ "$state" = Z ] || [ -z "$state" ]
}

rss_kb() { awk '$1 == "VmRSS:" { print $2 }' "/proc/$1/status" 2>/dev/null; }

# Pixels of the result screen's "Game Over" colour (#FFFFC8) where it shows
# the words; none on the title or in flight.
game_over_pixels() {
  "$IMPORT" -window root "$WORK/shot.png" 2>/dev/null &&
    "$CONVERT" "$WORK/shot.png" -crop 200x30+220+112 +repage -fill black +opaque "#FFFFC8" \
      -fill white -opaque "#FFFFC8" -format "%[fx:round(mean*w*h)]" info: 2>/dev/null
}
hwm_kb() { awk '$1 == "VmHWM:" { print $2 }' "/proc/$1/status" 2>/dev/null; }

case $SECONDS_TOTAL in
  '' | *[!0-9]*) fail "seconds must be a whole number, got '$SECONDS_TOTAL'" ;;
esac
[ "$SECONDS_TOTAL" -ge 20 ] || fail "a soak needs at least 20 seconds"
[ -x "$BIN" ] || fail "no executable at ${2:-$ROOT/build/release/myupo}"
# The whole soak runs on a private display of its own.
if [ -z "${MYUPO_XVFB_DISPLAY:-}" ] || [ "$MYUPO_XVFB_DISPLAY" != "${DISPLAY:-}" ]; then
  exec sh "$ROOT/scripts/xvfb-run.sh" 640x480 sh "$ROOT/scripts/window_soak.sh" "$SECONDS_TOTAL" "$BIN"
fi
for tool in xdotool "$IMPORT" "$CONVERT"; do
  command -v "$tool" >/dev/null 2>&1 || fail "missing tool $tool"
done
WORK=$(mktemp -d "${TMPDIR:-/tmp}/myupo_soak.XXXXXX") || fail "cannot make a temporary folder"

mkdir "$WORK/run"
for asset in images sounds; do
  [ -e "$ROOT/$asset" ] && ln -s "$ROOT/$asset" "$WORK/run/$asset"
done
SANITIZED=
if ldd "$BIN" 2>/dev/null | grep -q libasan; then
  SANITIZED=1
fi
# A sanitizer build reports leaks at exit; only those inside third-party
# libraries are suppressed. Other builds ignore the variable.
LSAN_OPTIONS="suppressions=$ROOT/tests/sdl/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export LSAN_OPTIONS
(
  cd "$WORK/run" &&
    SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0 SDL_AUDIODRIVER=dummy exec "$BIN"
) >"$WORK/game.log" 2>&1 &
GAME_PID=$!

i=0
until GAME_WINDOW=$(xdotool search --pid "$GAME_PID" 2>/dev/null | head -n 1) && [ -n "$GAME_WINDOW" ]; do
  i=$((i + 1))
  ended "$GAME_PID" && fail "the game ended before its window appeared"
  [ $i -gt 100 ] && fail "no window within 10 s"
  sleep 0.1
done

# The visitor: a schedule of Space holds and pauses in seconds. First a tap
# that starts a flight and a dive straight into the ground, so even a short
# run sees a result screen; then, from the seed, mostly wing-beat taps, now
# and then a glide, a long dive, or a long hold on the result screen.
awk -v seed="$SEED" -v total="$SECONDS_TOTAL" 'BEGIN {
  srand(seed)
  printf "0.15 0.60\n4.00 0.50\n"
  for (t = 5.25; t < total + 5;) {
    r = rand()
    if (r < 0.65) { hold = 0.05 + rand() * 0.15; gap = 0.08 + rand() * 0.4 }
    else if (r < 0.85) { hold = 0.05 + rand() * 0.1; gap = 0.5 + rand() * 2.0 }
    else { hold = 0.4 + rand() * 2.5; gap = 0.1 + rand() * 0.8 }
    printf "%.2f %.2f\n", hold, gap
    t += hold + gap
  }
}' >"$WORK/keys"
(
  sleep 1 # the window shows before the game has finished loading
  while read -r hold gap; do
    xdotool keydown space
    sleep "$hold"
    xdotool keyup space
    sleep "$gap"
  done <"$WORK/keys"
) >/dev/null 2>&1 &
KEYS_PID=$!

echo "window soak: ${SECONDS_TOTAL} s on $DISPLAY, seed $SEED, load $(cut -d' ' -f1-3 /proc/loadavg)"
start=$(date +%s)
: >"$WORK/samples"
results_seen=
results=0
in_result=
while :; do
  now=$(date +%s)
  elapsed=$((now - start))
  [ "$elapsed" -ge "$SECONDS_TOTAL" ] && break
  ended "$GAME_PID" && fail "the game ended by itself after $elapsed s"
  rss=$(rss_kb "$GAME_PID")
  [ -n "$rss" ] && echo "$elapsed $rss" >>"$WORK/samples"
  # A result screen stays at least 2.1 s, so a sample every 2 s sees most
  # of them; one that shows over several samples counts once.
  pixels=$(game_over_pixels)
  if [ "${pixels:-0}" -gt 20 ]; then
    if [ -z "$in_result" ]; then
      results=$((results + 1))
      [ -n "$results_seen" ] || results_seen=$elapsed
    fi
    in_result=1
  else
    in_result=
  fi
  sleep "$SAMPLE_EVERY"
done

kill "$KEYS_PID" 2>/dev/null
wait "$KEYS_PID" 2>/dev/null
KEYS_PID=
xdotool keyup space 2>/dev/null

ended "$GAME_PID" && fail "the game was not running at the end"
PEAK=$(hwm_kb "$GAME_PID")
[ -n "${SOAK_SAMPLES:-}" ] && cp "$WORK/samples" "$SOAK_SAMPLES"

# Windows: warm-up first, then the first and the last window.
WINDOW=$((SECONDS_TOTAL / 4))
[ $WINDOW -gt 60 ] && WINDOW=60
WARM=$((SECONDS_TOTAL / 5))
[ $WARM -gt 60 ] && WARM=60
STATS=$(awk -v warm="$WARM" -v win="$WINDOW" -v total="$SECONDS_TOTAL" '
  function median(v, n,   i, j, t) {
    for (i = 2; i <= n; i++) { t = v[i]; for (j = i - 1; j >= 1 && v[j] > t; j--) v[j + 1] = v[j]; v[j + 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  $1 >= warm && $1 < warm + win { a[++na] = $2 }
  $1 >= total - win { b[++nb] = $2 }
  $1 >= warm && ($2 > max || max == "") { max = $2 }
  END {
    if (na == 0 || nb == 0) { print "none"; exit }
    printf "%d %d %d %d %d\n", median(a, na), median(b, nb), max, na, nb
  }' "$WORK/samples")
[ "$STATS" = none ] && fail "too few memory samples"
# shellcheck disable=SC2086 # five numbers, split on purpose
set -- $STATS
FIRST=$1
LAST=$2
MAX=$3
GROWTH=$((LAST - FIRST))

kill -TERM "$GAME_PID"
i=0
until ended "$GAME_PID"; do
  i=$((i + 1))
  [ $i -gt 100 ] && fail "the game was still running 10 s after SIGTERM"
  sleep 0.1
done
wait "$GAME_PID"
STATUS=$?
GAME_PID=

SUMMARY="RSS median ${FIRST} KB in s ${WARM}-$((WARM + WINDOW)), ${LAST} KB in the last ${WINDOW} s (growth ${GROWTH} KB, limit ${GROWTH_LIMIT_KB}); max after warm-up ${MAX} KB, peak (VmHWM) ${PEAK} KB; ${results} result screens seen, the first at ${results_seen:-never} s; exit ${STATUS}"
[ -n "$results_seen" ] || fail "no result screen seen (are the keys reaching the window?); $SUMMARY"
if [ -n "$SANITIZED" ]; then
  SUMMARY="$SUMMARY; AddressSanitizer build: growth not judged"
elif [ "$GROWTH" -ge "$GROWTH_LIMIT_KB" ]; then
  fail "memory grew: $SUMMARY"
fi
[ "$STATUS" -eq 0 ] || fail "exit code $STATUS after SIGTERM, expected 0; $SUMMARY"
echo "PASS window soak: ${SECONDS_TOTAL} s, $SUMMARY"
exit 0

#!/bin/sh
# Start-up of the game against a bare SDL program (bench/startup/bare_sdl.cpp)
# that opens the same full-screen window and renderer and presents once,
# both in a real X window on a private Xvfb, as a player's machine without
# a GPU runs them: no SDL variable is set (any in the caller's environment
# are taken out), so the game chooses its renderer itself and the bare
# program asks for the same one in its code.
#
# Each run starts from startup_launch, which notes the clock and becomes the
# program; a preloaded library (first_frame_shim) ends the program at its
# first presented frame (for the game: the first present after a copy to
# the window, its title screen) and writes the time since launch and the
# peak resident set (VmHWM). /usr/bin/time's maximum resident set is taken
# as well. Runs alternate between the two programs; one warm-up run each is
# dropped; medians are printed with their ratios. Then a few profiled runs
# of the game show where its start-up time and memory go.
#
#   sh scripts/startup_bench.sh [runs, default 15] [profiled runs, default 5]
#
# Uses build/release/myupo (MYUPO_BIN to override) and the three startup
# tools from build/release/bench/startup when built there, else compiles
# them into a temporary folder.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
RUNS=${1:-15}
PROFILED=${2:-5}
GAME=$(readlink -f "${MYUPO_BIN:-build/release/myupo}")
TOOLS_BUILT=build/release/bench/startup

WORK=
cleanup() {
  if [ -n "$WORK" ]; then
    rm -rf "$WORK"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
  echo "startup_bench: $*" >&2
  exit 1
}

[ -x "$GAME" ] || fail "no game binary at $GAME (cmake --build --preset release --target myupo)"
# The whole run is on a private display of its own.
if [ -z "${MYUPO_XVFB_DISPLAY:-}" ] || [ "$MYUPO_XVFB_DISPLAY" != "${DISPLAY:-}" ]; then
  exec sh "$ROOT/scripts/xvfb-run.sh" 640x480 sh "$ROOT/scripts/startup_bench.sh" "$RUNS" "$PROFILED"
fi
sh "$ROOT/scripts/lib/need-packages.sh" --check startup_bench time pkg-config || fail "missing tools"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/myupo_startup.XXXXXX")

# The tools: from the release build, or compiled here.
if [ -x "$TOOLS_BUILT/myupo_bare_sdl" ] && [ -x "$TOOLS_BUILT/myupo_startup_launch" ] &&
  [ -f "$TOOLS_BUILT/libmyupo_first_frame_shim.so" ]; then
  BARE=$(readlink -f "$TOOLS_BUILT/myupo_bare_sdl")
  LAUNCH=$(readlink -f "$TOOLS_BUILT/myupo_startup_launch")
  SHIM=$(readlink -f "$TOOLS_BUILT/libmyupo_first_frame_shim.so")
else
  CXX=${CXX:-c++}
  BARE=$WORK/bare_sdl
  LAUNCH=$WORK/startup_launch
  SHIM=$WORK/first_frame_shim.so
  # shellcheck disable=SC2046
  "$CXX" -std=c++20 -O2 bench/startup/bare_sdl.cpp -o "$BARE" $(pkg-config --cflags --libs sdl2)
  "$CXX" -std=c++20 -O2 bench/startup/startup_launch.cpp -o "$LAUNCH"
  # shellcheck disable=SC2046
  "$CXX" -std=c++20 -O2 -shared -fPIC -fno-exceptions -fno-threadsafe-statics -Wl,--as-needed \
    bench/startup/first_frame_shim.cpp -o "$SHIM" \
    $(pkg-config --cflags sdl2 SDL2_image SDL2_mixer SDL2_ttf fontconfig) -ldl
fi

# The game reads its pictures and sounds from the working folder.
mkdir "$WORK/run"
for asset in images sounds; do
  ln -s "$ROOT/$asset" "$WORK/run/$asset"
done

# run <bare|game> <report file> [extra env...]: one start-up, ended by the
# shim at the first frame.
run() {
  kind=$1
  report=$2
  shift 2
  if [ "$kind" = game ]; then
    program=$GAME
    set -- STARTUP_WAIT_FOR_COPY=1 "$@"
  else
    program=$BARE
  fi
  (
    cd "$WORK/run" &&
      env -u SDL_RENDER_DRIVER -u SDL_FRAMEBUFFER_ACCELERATION -u SDL_AUDIODRIVER -u SDL_VIDEODRIVER \
        -u LIBGL_ALWAYS_SOFTWARE STARTUP_REPORT="$report" LD_PRELOAD="$SHIM" "$@" \
        timeout 60 /usr/bin/time -f '%M' -o "$report.time" "$LAUNCH" "$program"
  ) >"$report.log" 2>&1 || fail "$kind did not reach its first frame: $(cat "$report.log")"
  grep -q '^total_ms' "$report" 2>/dev/null || fail "$kind wrote no report: $(cat "$report.log")"
}

field() { awk -v key="$1" '$1 == key { print $2 }' "$2"; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "startup_bench: $RUNS runs each (after one warm-up run each) on Xvfb $DISPLAY, load: $(cut -d' ' -f1-3 /proc/loadavg)"
run bare "$WORK/warm_bare"
run game "$WORK/warm_game"
i=1
while [ $i -le "$RUNS" ]; do
  # Alternate which goes first so a change in load falls on both.
  if [ $((i % 2)) -eq 1 ]; then
    run bare "$WORK/bare_$i"
    run game "$WORK/game_$i"
  else
    run game "$WORK/game_$i"
    run bare "$WORK/bare_$i"
  fi
  i=$((i + 1))
done

for kind in bare game; do
  for key in total_ms loaded_ms loaded_kb hwm_kb; do
    for f in "$WORK/${kind}"_[0-9]*; do
      case $f in *.time | *.log) continue ;; esac
      field "$key" "$f"
    done | median >"$WORK/median_${kind}_$key"
  done
  for f in "$WORK/${kind}"_[0-9]*.time; do tail -n 1 "$f"; done | median >"$WORK/median_${kind}_maxrss"
done
m() { cat "$WORK/median_$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t) ? "met" : "MISSED" }'; }

T_RATIO=$(ratio "$(m game_total_ms)" "$(m bare_total_ms)")
M_RATIO=$(ratio "$(m game_hwm_kb)" "$(m bare_hwm_kb)")
R_RATIO=$(ratio "$(m game_maxrss)" "$(m bare_maxrss)")
echo
echo "medians over $RUNS runs                bare SDL      game   ratio  target"
printf "to first frame (ms)                %9.1f %9.1f   %5s  <= 2    %s\n" "$(m bare_total_ms)" "$(m game_total_ms)" "$T_RATIO" "$(verdict "$T_RATIO" 2)"
printf "  program and libraries loaded (ms)%9.1f %9.1f\n" "$(m bare_loaded_ms)" "$(m game_loaded_ms)"
printf "peak RSS at first frame (KB)       %9.0f %9.0f   %5s  <= 1.5  %s\n" "$(m bare_hwm_kb)" "$(m game_hwm_kb)" "$M_RATIO" "$(verdict "$M_RATIO" 1.5)"
printf "  RSS once loaded, before main (KB)%9.0f %9.0f\n" "$(m bare_loaded_kb)" "$(m game_loaded_kb)"
printf "max RSS by /usr/bin/time (KB)      %9.0f %9.0f   %5s\n" "$(m bare_maxrss)" "$(m game_maxrss)" "$R_RATIO"

# profile_table <kind>: median calls, ms and KB added per call name.
profile_table() {
  kind=$1
  files=
  for f in "$WORK/prof_${kind}"_[0-9]*; do
    case $f in *.time | *.log) ;; *) files="$files $f" ;; esac
  done
  # shellcheck disable=SC2086
  for name in $(awk '$1 == "call" { print $2 }' $files | sort -u); do
    # shellcheck disable=SC2086
    calls=$(awk -v n="$name" '$1 == "call" && $2 == n { print $3 }' $files | median)
    # shellcheck disable=SC2086
    ms=$(awk -v n="$name" '$1 == "call" && $2 == n { print $4 }' $files | median)
    # shellcheck disable=SC2086
    kb=$(awk -v n="$name" '$1 == "call" && $2 == n { print $5 }' $files | median)
    printf "  %-30s %5.0f %9.2f %9.0f\n" "$name" "$calls" "$ms" "$kb"
  done | sort -k3 -n -r
  # shellcheck disable=SC2086
  printf "  %s: total %.1f ms, loaded at %.1f ms with %.0f KB resident, peak %.0f KB\n" "$kind" \
    "$(for f in $files; do field total_ms "$f"; done | median)" \
    "$(for f in $files; do field loaded_ms "$f"; done | median)" \
    "$(for f in $files; do field loaded_kb "$f"; done | median)" \
    "$(for f in $files; do field hwm_kb "$f"; done | median)"
}

if [ "$PROFILED" -gt 0 ]; then
  i=1
  while [ $i -le "$PROFILED" ]; do
    run bare "$WORK/prof_bare_$i" STARTUP_PROFILE=1
    run game "$WORK/prof_game_$i" STARTUP_PROFILE=1
    i=$((i + 1))
  done
  for kind in bare game; do
    echo
    echo "where the $kind start-up goes: medians of $PROFILED profiled runs (timing adds a little to each call)"
    echo "  call                           calls        ms  RSS added (KB)"
    profile_table $kind
  done
fi

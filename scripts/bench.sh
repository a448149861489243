#!/bin/sh
# Runs every benchmark headless on the software renderer and prints medians.
set -e
cd "$(dirname "$0")/.."
export SDL_VIDEODRIVER=offscreen SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0 SDL_AUDIODRIVER=dummy
for b in build/release/bench/myupo_bench_fake build/release/bench/myupo_bench_replay build/release/bench/myupo_bench_sdl; do
  [ -x "$b" ] && "$b" --benchmark_repetitions=7 --benchmark_report_aggregates_only=true "$@"
done

#!/bin/sh
# Runs the fuzz targets of the two data files' readers (libFuzzer with
# ASan + UBSan, built by CMake with MYUPO_FUZZ: the asan preset builds them)
# one after the other for the given seconds (default 60) each, on a copy of
# its seed corpus, so the committed corpus never grows. Logs and crash
# inputs land in build/fuzz/. Exits nonzero when a target is missing or any
# run finds a fault.
#   sh scripts/fuzz.sh [seconds-per-target] [folder of the built targets]
# (default folder: build/asan/fuzz, after
#  cmake --preset asan && cmake --build --preset asan --target myupo_fuzz)
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
targets=$(cd "${2:-$root/build/asan/fuzz}" && pwd)
out=$root/build/fuzz
mkdir -p "$out/artifacts"

# One run at a time: two runs would share this folder.
if command -v flock >/dev/null 2>&1; then
  exec 9>"$out/.lock"
  flock 9
fi

for target in settings ranking parse_int; do
  if [ ! -x "$targets/${target}_fuzz" ]; then
    echo "fuzz: no ${target}_fuzz in $targets (cmake --preset asan && cmake --build --preset asan --target myupo_fuzz)" >&2
    exit 1
  fi
done

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The targets write their input to a scratch file every run and the ranking
# saves with fsync: on a RAM disk that is several times faster. A folder of
# this run's own, removed at the end, also takes the files a crash leaves.
base=${TMPDIR:-}
if [ -z "$base" ]; then
  base=/tmp
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    base=/dev/shm
  fi
fi
scratch=$(mktemp -d "$base/myupo_fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 1' INT TERM
export TMPDIR="$scratch"
failed=""
for target in settings ranking parse_int; do
  work=$out/corpus/$target
  rm -rf "$work"
  mkdir -p "$work"
  cp -R "$root/fuzz/corpus/$target/." "$work/"
  log=$out/$target.log
  status=0
  "$targets/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/$target-" "$work" >"$log" 2>&1 || status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  corpus=$(find "$work" -type f | wc -l)
  if [ "$status" -eq 0 ]; then
    echo "fuzz $target: ok, ${execs:-?} runs in ${seconds} s (${rate:-?}/s), corpus $corpus files"
  else
    echo "fuzz $target: FAILED (exit $status) after ${execs:-?} runs; log $log"
    tail -n 60 "$log"
    failed="$failed $target"
  fi
done

if [ -n "$failed" ]; then
  echo "fuzz failures:$failed (inputs in $out/artifacts/)"
  exit 1
fi

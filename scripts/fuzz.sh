#!/bin/sh
# Runs the fuzz targets of the two data files' readers and the replay reader (libFuzzer with
# ASan + UBSan, built by CMake with MYUPO_FUZZ: the asan preset builds them)
# one after the other for the given seconds (default 60) each, on a copy of
# its seed corpus, so the committed corpus never grows. Logs and crash
# inputs land in build/fuzz/. Exits nonzero when a target is missing or any
# run finds a fault.
#   sh scripts/fuzz.sh [seconds-per-target] [folder of the built targets] [target...]
# (default folder: build/asan/fuzz, after
#  cmake --preset asan && cmake --build --preset asan --target myupo_fuzz;
#  default targets: settings ranking parse_int replay)
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
targets=$(cd "${2:-$root/build/asan/fuzz}" && pwd)
if [ $# -gt 2 ]; then
  shift 2
else
  set -- settings ranking parse_int replay
fi
out=$root/build/fuzz
mkdir -p "$out/artifacts"

for target in "$@"; do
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
for target in "$@"; do
  # Runs of different targets may go side by side (CTest has a test of
  # each); two runs of one target take turns, as they share its corpus copy
  # and log.
  if command -v flock >/dev/null 2>&1; then
    exec 9>"$out/.lock-$target"
    flock 9
  fi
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

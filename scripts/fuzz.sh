#!/bin/sh
# Builds the fuzz targets of the two data files' readers with clang and
# libFuzzer (ASan + UBSan) into build/fuzz/ and runs each one after the
# other for the given seconds (default 60) on a copy of its seed corpus, so
# the committed corpus never grows. Crash inputs land in build/fuzz/artifacts/.
# Exits nonzero when a target fails to build or any run finds a fault.
#   sh scripts/fuzz.sh [seconds-per-target]
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/fuzz
mkdir -p "$out/artifacts"

# One run at a time: the debug and the asan test runs share this folder.
if command -v flock >/dev/null 2>&1; then
  exec 9>"$out/.lock"
  flock 9
fi

cxx=${FUZZ_CXX:-clang++}
flags="-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined"
flags="$flags -Wall -Wextra -Wshadow -Werror -I$root/src -I$root/fuzz"

build() {
  name=$1
  shift
  sources=""
  for s in "$@"; do
    sources="$sources $root/$s"
  done
  # shellcheck disable=SC2086
  $cxx $flags -o "$out/$name.new" "$root/fuzz/$name.cpp" $sources
  mv "$out/$name.new" "$out/$name"
}

build settings_fuzz src/app/settings.cpp src/app/parse_int.cpp src/app/game_context.cpp src/app/posix/files.cpp
build ranking_fuzz src/screens/ranking.cpp src/app/parse_int.cpp src/app/posix/files.cpp
build parse_int_fuzz src/app/parse_int.cpp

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
  "$out/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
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

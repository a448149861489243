#!/bin/sh
# Builds the two bench servers and loads each RUNS times (default 3), in
# turn, then prints the table README.md shows. About 30 s a run.
# Usage: bench/http_choice/run.sh [RUNS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build="$root/build/http_choice"
runs=${1:-3}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 >/dev/null
mkdir -p "$build/results"
ulimit -n "$(ulimit -Hn)"
files=""
for run in $(seq "$runs"); do
  for server in mhd_top beast_top; do
    out="$build/results/$server-$run.json"
    timeout 110 /usr/bin/python3 "$here/http_load.py" "$build/$server" 18190 >"$out" 2>"$build/results/$server-$run.log"
    files="$files $out"
  done
done
/usr/bin/python3 "$here/http_load.py" --table $files

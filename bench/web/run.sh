#!/bin/bash
# make web-bench: the site as make web builds it, the frame-time page
# (bench/web/bench_main.cpp) beside it in build/web/bench, and the figures
# from one run of bench/web/run.js in headless Chromium. Extra arguments go
# to run.js (--json FILE, --shot FILE.png, --loads N).
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
REPO="$(cd "$HERE/../.." && pwd)"
OUT="$REPO/build/web"

bash "$REPO/scripts/web/build.sh" >/dev/null
export NODE_PATH=/usr/share/nodejs # emcc's JS optimizer needs acorn from there
cmake --build "$OUT/cmake" -j "${JOBS:-2}" --target bench >/dev/null
rm -rf "$OUT/bench"
mkdir -p "$OUT/bench"
cp "$OUT"/cmake/bench.{html,js,wasm,data} "$OUT/bench/"
bash "$REPO/scripts/web/browser-tools.sh"
cd "$REPO"
node bench/web/run.js --site "$OUT/site" --bench "$OUT/bench" "$@"

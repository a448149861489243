#!/bin/bash
# The browser build: one static folder (build/web/site) and its zip.
# The libraries come from build-libs.sh's cache, the data from assets.sh.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
REPO="$(cd "$HERE/../.." && pwd)"
OUT="$REPO/build/web"
JOBS="${JOBS:-2}"

# What assets.sh needs; build-libs.sh installs the compilers.
sh "$REPO/scripts/lib/need-packages.sh" web vorbis-tools fonttools fonts-ipafont-gothic python3-numpy

PREFIX="$("$HERE/build-libs.sh" | tail -n1)"
export NODE_PATH=/usr/share/nodejs # emcc's JS optimizer needs acorn from there
"$HERE/assets.sh" "$OUT/data"
# A build folder configured from another source folder cannot be configured
# again: one the page's separate CMake project (web/) made before the one
# project chose its backend is started afresh.
home="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$OUT/cmake/CMakeCache.txt" 2>/dev/null || true)"
if [ -n "$home" ] && [ "$(readlink -f "$home")" != "$(readlink -f "$REPO")" ]; then
  rm -rf "$OUT/cmake"
fi
(cd "$REPO" && emcmake cmake --preset web \
  -DMYUPO_WEB_PREFIX="$PREFIX" -DMYUPO_WEB_DATA="$OUT/data") >"$OUT/cmake.log"
cmake --build "$OUT/cmake" -j "$JOBS"

rm -rf "$OUT/site" "$OUT/myupo-web.zip"
mkdir -p "$OUT/site/fonts"
cp "$OUT"/cmake/index.{html,js,wasm,data} "$REPO/web/scale.js" "$REPO/web/host_files.js" "$OUT/site/"
# The settings as the game has them without a file (exhibition mode, three
# flights a visitor): the host's to change, and no browser logs a missing file.
printf '1\n3\n' >"$OUT/site/__config.dat"
# The font's licence and notes travel beside the page as well as inside it.
cp "$OUT"/data/fonts/*.txt "$OUT/site/fonts/"
(cd "$OUT/site" && /usr/bin/python3 -m zipfile -c "$OUT/myupo-web.zip" *)
du -b "$OUT"/site/index.* "$OUT/myupo-web.zip" | sed 's|'"$OUT"'/||'

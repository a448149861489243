#!/bin/bash
# Lays out the browser build's data folder (preloaded into the page):
# the game's pictures and sound effects as they are, the tune as Ogg Vorbis
# (played as streamed music), and the cut-down font with its licence.
# Usage: scripts/web/assets.sh OUT_DIR
set -euo pipefail
OUT="$1"
HERE="$(cd "$(dirname "$0")" && pwd)"
REPO="$(cd "$HERE/../.." && pwd)"
LICENCE=/usr/share/doc/fonts-ipafont-gothic/copyright

rm -rf "$OUT"
mkdir -p "$OUT/sounds" "$OUT/fonts"
cp -r "$REPO/images" "$OUT/images"
for wav in "$REPO"/sounds/*.wav; do
  [ "$(basename "$wav")" = bgm.wav ] || cp "$wav" "$OUT/sounds/"
done
/usr/bin/python3 "$HERE/encode_tune.py" "$REPO/sounds/bgm.wav" "$OUT/sounds/bgm.ogg"
/usr/bin/python3 "$HERE/make_face.py" "$OUT/fonts/myupo-text-gothic.ttf" --src-dir "$REPO/src"
cp "$REPO/web/face/README.txt" "$OUT/fonts/README.txt"
cp "$LICENCE" "$OUT/fonts/IPA_Font_License_Agreement_v1.0.txt"

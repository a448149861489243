#!/bin/bash
# The browser tests of `make test`: the site `make web` builds, run in
# Debian's headless Chromium, driven by playwright-core.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
REPO="$(cd "$HERE/../.." && pwd)"

bash "$HERE/build.sh"
bash "$HERE/browser-tools.sh"
cd "$REPO"
# The same flight in the browser's build: the replay corpus re-flown by the
# verifier built to WebAssembly, to the distances and states the native builds reach.
/usr/bin/python3 tests/replay/corpus_check.py "$REPO" node --no-experimental-fetch "$REPO/build/web/cmake/myupo-verify.js"
MYUPO_WEB_SITE="$REPO/build/web/site" node --test tests/web/browser_test.js

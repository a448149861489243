#!/bin/bash
# The browser tests of `make test`: the site `make web` builds, run in
# Debian's headless Chromium, driven by playwright-core.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
REPO="$(cd "$HERE/../.." && pwd)"

bash "$HERE/build.sh"
bash "$HERE/browser-tools.sh"
cd "$REPO"
MYUPO_WEB_SITE="$REPO/build/web/site" node --test tests/web/browser_test.js

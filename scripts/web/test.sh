#!/bin/bash
# The browser tests of `make test`: the site `make web` builds, run in
# Debian's headless Chromium, driven by playwright-core as the committed
# lock file has it.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
REPO="$(cd "$HERE/../.." && pwd)"

missing=""
dpkg-query -W -f='${Status}' chromium 2>/dev/null | grep -q "install ok installed" || missing="chromium"
command -v npm >/dev/null || missing="$missing npm"
if [ -n "$missing" ]; then
  [ "$(id -u)" = 0 ] || { echo "web tests: missing Debian packages: $missing (install them with apt-get)" >&2; exit 1; }
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=900 update -qq
  apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends $missing
fi

bash "$HERE/build.sh"
(cd "$REPO" && npm ci --no-audit --no-fund --loglevel=error)
cd "$REPO"
MYUPO_WEB_SITE="$REPO/build/web/site" node --test tests/web/browser_test.js

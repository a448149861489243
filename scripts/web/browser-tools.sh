#!/bin/bash
# What the browser tests and benchmarks drive the page with: Debian's
# Chromium, and playwright-core from npm as the committed lock file has it.
set -euo pipefail
REPO="$(cd "$(dirname "$0")/../.." && pwd)"

missing=""
dpkg-query -W -f='${Status}' chromium 2>/dev/null | grep -q "install ok installed" || missing="chromium"
command -v npm >/dev/null || missing="$missing npm"
if [ -n "$missing" ]; then
  [ "$(id -u)" = 0 ] || { echo "web: missing Debian packages: $missing (install them with apt-get)" >&2; exit 1; }
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=900 update -qq
  apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends $missing
fi
cd "$REPO" && npm ci --no-audit --no-fund --loglevel=error

#!/bin/bash
# What the browser tests and benchmarks drive the page with: Debian's
# Chromium, and playwright-core from npm as the committed lock file has it.
set -euo pipefail
REPO="$(cd "$(dirname "$0")/../.." && pwd)"

sh "$REPO/scripts/lib/need-packages.sh" web chromium npm:npm
cd "$REPO" && npm ci --no-audit --no-fund --loglevel=error

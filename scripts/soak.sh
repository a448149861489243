#!/bin/sh
# The long exhibition-day soak: builds the asan preset (ASan + UBSan) and
# runs the soak tests on the null platform, every picture loaded, for the
# given number of frames (default 5,000,000; the unit test run uses a short
# day). Runs in the test binary's folder, as
# ctest does, so the game reads no settings file from the repository.
#   sh scripts/soak.sh [frames]
set -eu
cd "$(dirname "$0")/.."
frames=${1:-${MYUPO_SOAK_FRAMES:-5000000}}
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$(nproc)" --target myupo_null_tests
cd build/asan/tests
start=$(date +%s)
status=0
MYUPO_SOAK_FRAMES=$frames ./myupo_null_tests --gtest_filter='Soak*' || status=$?
echo "soak: $frames frames, $(($(date +%s) - start)) s, exit $status"
exit "$status"

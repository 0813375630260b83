#!/usr/bin/env bash
# Builds the program and the whole suite twice, as a Release build and under
# AddressSanitizer + UndefinedBehaviorSanitizer, and runs every test of both.
# First installs (with apt-get) whatever the build and the tests need that
# is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh --tests
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_SANITIZE=ON -DTOLVANE_BENCH=OFF
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-sanitize --output-on-failure --no-tests=error -j "$jobs"

# The threaded runs under ThreadSanitizer: the workers and the main thread
# must share nothing but what the pool hands over, and library sieves running
# at once on several threads (api_threads) nothing at all, nor a C caller's
# stop from a second thread (capi).
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_TSAN=ON -DTOLVANE_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target tolvane_cli test_cli test_api test_capi
TSAN_OPTIONS="halt_on_error=1 exitcode=66" ctest --test-dir build-tsan --output-on-failure --no-tests=error -j "$jobs" -R "thread"

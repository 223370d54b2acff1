#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
#
#   scripts/test.sh [ctest arguments]          plain build in build/
#   scripts/test.sh --ci [ctest arguments]     what CI runs: one build with
#       AddressSanitizer + UndefinedBehaviorSanitizer and warnings as errors
#       in build-ci/, every test under the sanitizers
# Both check the format first once the tree has been formatted
# (.clang-format-applied exists).
set -euo pipefail
cd "$(dirname "$0")/.."

CI_MODE=0
if [ "${1:-}" = "--ci" ]; then
  CI_MODE=1
  shift
fi

bash scripts/install-deps.sh

JOBS="${KZR_JOBS:-$(nproc)}"
if [ "$CI_MODE" = 1 ]; then
  BUILD_DIR="${KZR_BUILD_DIR:-build-ci}"
  # CI builds what the tests run: the programs, tools and tests, not the
  # benchmarks.
  OPTIONS=(-DKZR_SANITIZE=ON -DKZR_WERROR=ON -DKZR_BUILD_BENCH=OFF)
  # For every sanitized process of the run, not only the test binaries (whose
  # shared main sets the same defaults): the programs that tests start and
  # the tools the build runs.
  # intercept_tls_get_addr=0: see tests/support/test_main.cpp (the leak
  # check's tracer crashes on a wrong guess about dynamic TLS blocks).
  export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:intercept_tls_get_addr=0"
  export LSAN_OPTIONS="suppressions=$PWD/scripts/sanitizers/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
  # LeakSanitizer's check at exit crashes in its own tracer now and then
  # while the software GL driver's rasterizer threads wind down ("Tracer
  # caught signal 11"); the driver draws on the calling thread instead.
  export LP_NUM_THREADS=0
else
  BUILD_DIR="${KZR_BUILD_DIR:-build}"
  OPTIONS=(-DKZR_SANITIZE=OFF -DKZR_WERROR=OFF)
fi

if [ -f .clang-format-applied ]; then
  bash scripts/check-format.sh
fi

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${OPTIONS[@]}"
cmake --build "$BUILD_DIR" --parallel "$JOBS"
cd "$BUILD_DIR"
RETRY=()
if [ "$CI_MODE" = 1 ]; then
  # A test that fails is run again, up to twice, and every run is shown:
  # LeakSanitizer's exit check still crashes in its tracer now and then
  # (about once in a full run) while one of the GL driver's own threads
  # winds down, and a display test may meet a machine under heavy load.
  RETRY=(--repeat until-pass:3)
fi
status=0
ctest --output-on-failure --parallel "$JOBS" --no-tests=error "${RETRY[@]}" "$@" || status=$?
# The slowest tests by ctest's own timings, to keep an eye on CI's time.
if [ -f Testing/Temporary/CTestCostData.txt ]; then
  echo "slowest tests (seconds):"
  sed '/^---/,$d' Testing/Temporary/CTestCostData.txt | sort -k3 -g -r | head -n 15 |
    awk '{ printf "  %8.1f  %s\n", $3, $1 }' || true
fi
exit "$status"

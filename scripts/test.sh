#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UBSan, and runs the whole test suite.
# QS_TEST_PLAIN=1 builds without the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

if [ "${QS_TEST_PLAIN:-0}" = 1 ]; then
    BUILD_DIR=${BUILD_DIR:-build-test} bash scripts/build.sh -DQS_SANITIZE=OFF
else
    BUILD_DIR=${BUILD_DIR:-build-test} bash scripts/build.sh -DQS_SANITIZE=ON
fi

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "${BUILD_DIR:-build-test}" --output-on-failure -j "$(nproc)" --timeout 300

#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UBSan, and runs the whole test suite,
# after short bounded libFuzzer runs over the readers of network and file bytes.
# QS_TEST_PLAIN=1 builds without the sanitizers; QS_SKIP_FUZZ=1 skips the fuzz runs;
# QS_PACKAGE_TESTS=1 also builds the Debian package (scripts/package.sh, a Release build of its own)
# and checks it (CTest label "package").
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

PACKAGE_ARGS=(-DQS_PACKAGE_TESTS=OFF)
if [ "${QS_PACKAGE_TESTS:-0}" = 1 ]; then
    bash scripts/package.sh
    PACKAGE_ARGS=(-DQS_PACKAGE_TESTS=ON)
fi

BUILD_DIR=${BUILD_DIR:-build-test}
if [ "${QS_TEST_PLAIN:-0}" = 1 ]; then
    BUILD_DIR=$BUILD_DIR bash scripts/build.sh -DQS_SANITIZE=OFF "${PACKAGE_ARGS[@]}"
else
    BUILD_DIR=$BUILD_DIR bash scripts/build.sh -DQS_SANITIZE=ON "${PACKAGE_ARGS[@]}"
fi

export QT_QPA_PLATFORM=offscreen
# intercept_tls_get_addr=0: the leak checker of this toolchain misreads the dynamic TLS of libraries
# loaded at run time (Firebird, Qt plugins) and crashes at exit after the tests have passed.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:intercept_tls_get_addr=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

if [ "${QS_SKIP_FUZZ:-0}" != 1 ]; then
    FUZZ_DIR=build-fuzz
    cmake -S . -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DQS_FUZZ=ON -DQS_BUILD_TESTS=OFF -DQS_BUILD_BENCH=OFF >/dev/null
    cmake --build "$FUZZ_DIR" -j "$(nproc)" \
        --target fuzz_uecp_message fuzz_uecp_frame fuzz_uecp_stream fuzz_config_stream fuzz_group_import
    ctest --test-dir "$FUZZ_DIR" -L fuzz --output-on-failure
fi

ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" --timeout 300

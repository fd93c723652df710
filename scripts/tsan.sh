#!/usr/bin/env bash
# Builds the suite with ThreadSanitizer into ${BUILD_DIR:-build-tsan} and runs it: every test whose
# threads race fails with the report. Extra arguments go to ctest (e.g. -R 'Sched|Status|Conn').
# The Firebird engine's own locking is left out of the reports (tests/tsan.supp).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build-tsan}
BUILD_DIR=$BUILD_DIR bash scripts/build.sh -DQS_TSAN=ON -DQS_SANITIZE=OFF -DQS_BUILD_BENCH=OFF -DQS_PACKAGE_TESTS=OFF

export QT_QPA_PLATFORM=offscreen
# detect_deadlocks=0: the deadlock detector aborts inside the engine's lock tables ("CHECK failed:
# sanitizer_deadlock_detector.h"); the lock order of the program's own mutexes is kept by review.
# die_after_fork=0: a test starts the programs with QProcess, whose child only runs exec.
export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$PWD/tests/tsan.supp:detect_deadlocks=0:die_after_fork=0:second_deadlock_stack=1:halt_on_error=0:exitcode=66}
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" --timeout 900 "$@"

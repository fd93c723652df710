#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quintrel Scheduler.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ "${1:-}" == "--demo" ]]; then
    shift
    exec bash scripts/demo.sh "$@"
fi
bash scripts/install-deps.sh
BUILD_DIR=build bash scripts/build.sh -DQS_BUILD_TESTS=OFF -DQS_BUILD_BENCH=OFF
exec ./build/bin/quintrel-scheduler "$@"

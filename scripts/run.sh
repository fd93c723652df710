#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quintrel Scheduler with its data in a per-user folder
# outside the build tree, so that a clean rebuild never touches the operator's schedule.
# QS_BUILD_ONLY=1 builds without starting; QS_DATA_DIR overrides the data folder; arguments go to
# the program (see --help).
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ "${1:-}" == "--demo" ]]; then
    shift
    exec bash scripts/demo.sh "$@"
fi
bash scripts/install-deps.sh
BUILD_DIR=build bash scripts/build.sh -DQS_BUILD_TESTS=OFF -DQS_BUILD_BENCH=OFF
if [ "${QS_BUILD_ONLY:-0}" = 1 ]; then
    echo "Built: build/bin/quintrel-scheduler, build/bin/encoder-sim, build/bin/uecp-inspect"
    exit 0
fi
DATA_DIR=${QS_DATA_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/quintrel-scheduler}
exec ./build/bin/quintrel-scheduler --data-dir "$DATA_DIR" "$@"

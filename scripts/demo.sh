#!/usr/bin/env bash
# The program at work without hardware: simulated encoders, a demonstration data folder of its
# own, and the schedule running from the start. Stopping the program stops the simulator.
#
#   bash scripts/run.sh --demo            (or bash scripts/demo.sh)
#
# QS_DEMO_ENCODERS (default 5) sets the number of encoders, QS_DEMO_DIR the folder (default
# ${XDG_RUNTIME_DIR:-/tmp}/quintrel-demo); the folder is made anew at every start.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
COUNT=${QS_DEMO_ENCODERS:-5}
DEMO_DIR=${QS_DEMO_DIR:-${XDG_RUNTIME_DIR:-/tmp}/quintrel-demo}

if [[ -z "${QS_DEMO_NO_BUILD:-}" ]]; then
    bash scripts/install-deps.sh
    BUILD_DIR="$BUILD_DIR" bash scripts/build.sh -DQS_BUILD_TESTS=OFF -DQS_BUILD_BENCH=OFF
fi
for tool in quintrel-scheduler encoder-sim qs_demo_data; do
    [[ -x "$BUILD_DIR/bin/$tool" ]] || { echo "demo: $BUILD_DIR/bin/$tool is missing" >&2; exit 1; }
done

# Only ever a folder this script made: it carries a marker file.
if [[ -e "$DEMO_DIR" && ! -e "$DEMO_DIR/.quintrel-demo" ]]; then
    echo "demo: $DEMO_DIR exists and is not a demonstration folder; set QS_DEMO_DIR" >&2
    exit 1
fi
rm -rf "$DEMO_DIR"
mkdir -p "$DEMO_DIR/program" "$DEMO_DIR/config"
touch "$DEMO_DIR/.quintrel-demo"

"$BUILD_DIR/bin/encoder-sim" --port 0 --count "$COUNT" --ports-file "$DEMO_DIR/ports" \
    --site-name "Demo encoder {i}" --quiet &
SIM_PID=$!
stop_sim() {
    kill "$SIM_PID" 2>/dev/null || true
    wait "$SIM_PID" 2>/dev/null || true
}
trap stop_sim EXIT INT TERM

for _ in $(seq 100); do
    [[ -s "$DEMO_DIR/ports" ]] && [[ $(wc -l < "$DEMO_DIR/ports") -ge $COUNT ]] && break
    kill -0 "$SIM_PID" 2>/dev/null || { echo "demo: the encoder simulator did not start" >&2; exit 1; }
    sleep 0.1
done

"$BUILD_DIR/bin/qs_demo_data" --data-dir "$DEMO_DIR/program" --ports-file "$DEMO_DIR/ports"

echo "demo: $COUNT simulated encoders, data in $DEMO_DIR/program; close the window to end"
# The desktop's autostart folder is redirected too, so no setting can reach the user's own.
XDG_CONFIG_HOME="$DEMO_DIR/config" "$BUILD_DIR/bin/quintrel-scheduler" --data-dir "$DEMO_DIR/program" "$@"

#!/usr/bin/env bash
# Sets up, builds the chip image and the simulator, and runs the virtual board.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset lpc1768 >/dev/null
cmake --build --preset lpc1768
cmake --preset host-release >/dev/null
cmake --build --preset host-release
# A few minutes of the buoy unless told otherwise.
[ $# -gt 0 ] || set -- --duration 3m
exec build/host-release/tools/sim_cli/nerifon-sim "$@"

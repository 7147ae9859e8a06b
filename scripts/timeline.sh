#!/usr/bin/env bash
# Draws the first upload cycle of the virtual buoy into docs/first_upload_cycle.svg
# (the picture the README shows): builds the simulator, runs it for 40 s of
# virtual time and keeps its timeline. Any nerifon-sim options may follow.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset host-release >/dev/null
cmake --build --preset host-release --target nerifon_sim_cli
build/host-release/tools/sim_cli/nerifon-sim --duration 40s --quiet --timeline docs/first_upload_cycle.svg "$@" >/dev/null
echo "timeline: docs/first_upload_cycle.svg"

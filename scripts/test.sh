#!/usr/bin/env bash
# Sets up, builds the chip image and the host (with g++ and with clang), runs every test and the
# static analysis.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset lpc1768 >/dev/null
cmake --build --preset lpc1768
cmake --preset host >/dev/null
cmake --build --preset host
ctest --preset host
# The second compiler: its warnings are errors too, and the tests run on its build.
cmake --preset host-clang >/dev/null
cmake --build --preset host-clang
ctest --preset host-clang
# The campaign of the faults, each scenario a simulated day, on the optimised simulator.
cmake --preset host-release >/dev/null
cmake --build --preset host-release --target nerifon_sim_cli nerifon_campaign
ctest --preset host-release -L campaign
# Static analysis of the firmware and the host side: any finding fails.
scripts/analyse.sh

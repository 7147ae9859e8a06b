#!/usr/bin/env bash
# Sets up, builds the chip image and the host, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset lpc1768 >/dev/null
cmake --build --preset lpc1768
cmake --preset host >/dev/null
cmake --build --preset host
ctest --preset host

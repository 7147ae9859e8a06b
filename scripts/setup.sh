#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcli11-dev nlohmann-json3-dev libtomlplusplus-dev
  gcc-arm-none-eabi binutils-arm-none-eabi picolibc-arm-none-eabi
  qemu-system-arm
  # The emulated image: Unicorn's C API.
  libunicorn-dev
  # The host-clang preset: the compiler and its sanitizer run-times.
  clang libclang-rt-14-dev
  # The fuzz preset: libFuzzer.
  libfuzzer-14-dev
  # The timeline test renders the SVG.
  librsvg2-bin
  # The GDB server's tests drive a debugger in batch mode.
  gdb-multiarch
  # scripts/analyse.sh: clang-tidy (with run-clang-tidy and python3) and cppcheck.
  clang-tidy python3 cppcheck
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

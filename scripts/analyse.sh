#!/usr/bin/env bash
# Static analysis: clang-tidy (.clang-tidy) over the firmware and the host
# side, on the host build and on the chip build, and cppcheck over the
# firmware as the chip build compiles it. Any finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${NERIFON_ANALYSE_JOBS:-8}
out=build/analysis
mkdir -p "$out/lpc1768" "$out/cppcheck"

scripts/setup.sh
cmake --preset host >/dev/null
cmake --preset lpc1768 >/dev/null
# picolibc's headers, as arm-none-eabi-gcc finds them.
picolibc=$(arm-none-eabi-gcc --specs=picolibc.specs -xc -E -v /dev/null 2>&1 | awk '/^ .*picolibc.*\/include$/ && !f { print $1; f = 1 }')
[ -n "$picolibc" ] || { echo "analyse: arm-none-eabi-gcc names no picolibc include folder" >&2; exit 1; }
python3 scripts/analyse/chip_database.py build/lpc1768/compile_commands.json \
  "$out/lpc1768/compile_commands.json" "$root" "$picolibc"

ours="$root/(app|api|chip|kernel|rtos_config|sim|tools)/"
status=0
tidy() {  # tidy NAME DATABASE_DIR FILES_REGEX [RUN-CLANG-TIDY OPTION...]
  local name=$1 database=$2 files=$3 log="$out/clang-tidy-$1.log"
  shift 3
  if run-clang-tidy -quiet -j "$jobs" -p "$database" -header-filter="^$ours" "$@" "$files" >"$log" 2>&1; then
    echo "analyse: clang-tidy on the $name build: no finding"
  else
    sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '(warning|error):' | sed "s|^$root/||" | sort -u >&2 || true
    echo "analyse: clang-tidy on the $name build found the above (log: $log)" >&2
    status=1
  fi
}
start=$SECONDS
tidy host build/host "^$ours"
# For the ARM target clang-tidy 14 takes the constant-initialised register
# descriptors and the extern declarations of the headers for dynamic
# initialisation; the host run keeps that check.
tidy lpc1768 "$out/lpc1768" "^$root/(app|api|chip|kernel)/" -checks=-bugprone-dynamic-static-initializers

# useStlAlgorithm: the firmware is built without a C++ library.
if cppcheck --project="$out/lpc1768/compile_commands.json" --platform=unix32 --std=c++20 --language=c++ \
     --enable=warning,style,performance,portability --inline-suppr --error-exitcode=1 \
     --suppress=missingIncludeSystem --suppress=useStlAlgorithm --quiet -j "$jobs" --cppcheck-build-dir="$out/cppcheck" \
     --template='{file}:{line}: {severity}: {message} [{id}]' 2>"$out/cppcheck.log"; then
  echo "analyse: cppcheck on the firmware: no finding"
else
  sed "s|^$root/||" "$out/cppcheck.log" >&2
  echo "analyse: cppcheck on the firmware found the above" >&2
  status=1
fi
echo "analyse: $((SECONDS - start)) s"
exit $status

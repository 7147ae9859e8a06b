#!/usr/bin/env bash
# Runs one fuzz target under libFuzzer for a number of seconds:
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
# It starts from the committed seeds (tests/fuzz/corpus/TARGET) and keeps
# what it finds in build/fuzz/corpus/TARGET; an input that breaks a check is
# written to build/fuzz/artifacts/TARGET/.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=$(ls tests/fuzz/corpus | tr '\n' ' ')
usage() {
    echo "usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]" >&2
    echo "targets: $targets" >&2
    exit 2
}
[ $# -ge 2 ] || usage
target=$1
seconds=$2
shift 2
[ -d "tests/fuzz/corpus/$target" ] || { echo "fuzz: no target '$target'" >&2; usage; }
[[ $seconds =~ ^[1-9][0-9]*$ ]] || { echo "fuzz: '$seconds' is not a number of seconds" >&2; usage; }

scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "fuzz_$target"

work=build/fuzz/corpus/$target
artifacts=build/fuzz/artifacts/$target
mkdir -p "$work" "$artifacts"
options=(-max_total_time="$seconds" -timeout=20 -print_final_stats=1 -artifact_prefix="$artifacts/")
[ -f "tests/fuzz/dict/$target.dict" ] && options+=(-dict="tests/fuzz/dict/$target.dict")
exec "build/fuzz/tests/fuzz/fuzz_$target" "${options[@]}" "$@" "$work" "tests/fuzz/corpus/$target"

#!/usr/bin/env python3
"""Writes the chip build's compile database for clang: the firmware sources
only, compiled for arm-none-eabi against picolibc's headers, without the flags
that only arm-none-eabi-gcc knows."""
import json
import shlex
import sys

GCC_ONLY = ("--specs=", "-fcallgraph-info", "-fstack-usage")


def firmware_source(path, root):
    return any(path.startswith(f"{root}/{d}/") for d in ("app", "api", "chip", "kernel"))


def main():
    source, target, root, picolibc = sys.argv[1:5]
    entries = []
    for entry in json.load(open(source)):
        if not firmware_source(entry["file"], root):
            continue
        args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        kept = [a for a in args[1:] if not a.startswith(GCC_ONLY)]
        args = ["clang++", "--target=arm-none-eabi", "-isystem", picolibc] + kept
        entries.append({"directory": entry["directory"], "file": entry["file"], "arguments": args})
    if not entries:
        sys.exit(f"{source}: no firmware source")
    json.dump(entries, open(target, "w"), indent=1)


main()

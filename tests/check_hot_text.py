#!/usr/bin/env python3
"""Checks that a static program was linked with its hot-text script (src/order/):
a .text.hot section before .text, holding the start-up, the allocator and the
exit, which every run executes and whose names no code change renames.

  check_hot_text.py PROGRAM...
"""
import subprocess
import sys

ALWAYS_RUN = ["_start", "__libc_start_main", "malloc", "_Znwm", "_fini"]


def main():
    failures = 0
    for program in sys.argv[1:]:
        headers = subprocess.run(["readelf", "-SW", program], capture_output=True, text=True,
                                 check=True).stdout
        sections = {}
        for line in headers.splitlines():
            fields = line.replace("[ ", "[").split()
            if len(fields) > 5 and fields[0].startswith("[") and fields[0] != "[Nr]":
                sections[fields[1]] = (int(fields[3], 16), int(fields[5], 16))
        hot = sections.get(".text.hot")
        if hot is None or hot[0] >= sections[".text"][0]:
            print(f"{program}: no .text.hot before .text")
            failures += 1
            continue
        listing = subprocess.run(["nm", "--defined-only", program], capture_output=True, text=True,
                                 check=True).stdout
        address = {fields[2]: int(fields[0], 16) for fields in map(str.split, listing.splitlines())
                   if len(fields) == 3}
        for name in ALWAYS_RUN:
            if not hot[0] <= address.get(name, -1) < hot[0] + hot[1]:
                print(f"{program}: {name} is not in .text.hot")
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

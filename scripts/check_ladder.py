#!/usr/bin/env python3
"""Checks that the folders of src/ form a ladder: each folder includes only
itself and folders on lower rungs. Folders on one rung (the programs) never
include each other. The compiler's own folders (the library kvmc links)
include no JSON. Prints every include that breaks a rule; exit 1 then."""
import pathlib
import re
import sys

# Lowest rung first.
RUNGS = [
    ["support"],
    ["songfile"],
    ["source"],
    ["mml"],
    ["compile"],
    ["inspect"],
    ["preview", "lsp"],
    ["import"],
    ["report"],
    ["driver", "kvmtool", "wasm"],
]
RUNG_OF = {folder: rung for rung, folders in enumerate(RUNGS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^/"]+)/[^"]+"', re.MULTILINE)
# The folders of kvmc_core, which only the tools' libraries stand on.
COMPILER = {"support", "songfile", "source", "mml", "compile"}
JSON = re.compile(r'^\s*#\s*include\s+[<"]nlohmann/', re.MULTILINE)


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".hpp", ".cpp") or not path.is_file():
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in RUNG_OF:
            faults.append(f"{path}: folder '{folder}' has no rung on the ladder")
            continue
        text = path.read_text(encoding="utf-8")
        if folder in COMPILER and JSON.search(text):
            faults.append(f"{path}: the compiler's library includes JSON")
        for included in INCLUDE.findall(text):
            if included == folder:
                continue
            if included not in RUNG_OF:
                faults.append(f"{path}: includes '{included}/', which is not on the ladder")
            elif RUNG_OF[included] >= RUNG_OF[folder]:
                way = "across" if RUNG_OF[included] == RUNG_OF[folder] else "up"
                faults.append(f"{path}: includes '{included}/' ({way} the ladder)")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

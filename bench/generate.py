#!/usr/bin/env python3
"""Writes deterministic MML inputs for the benchmarks.

  generate.py mix SIZE_MB OUT      half ";" comment lines, half channel lines of
                                   tokens that emit no event code
  generate.py definitions LINES OUT  255 definition lines, the rest comments
"""
import random
import sys

SEED = 20261220
SILENT_TOKENS = ["^4", "^8.", "o4", "&", '"', "{", "}", "k3", "p2", "@3", "@s1,2"]
WORDS = ["melody", "verse", "chorus", "bridge", "bass", "again", "softly", "tempo", "fine"]


def mix(size_mb, out):
    rng = random.Random(SEED)
    target = size_mb * 1_000_000
    written = 0
    lines = []
    while written < target:
        if len(lines) % 2 == 0:
            line = "; " + " ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 9)))
        else:
            line = "#%d " % rng.randint(0, 3) + " ".join(
                rng.choice(SILENT_TOKENS) for _ in range(rng.randint(8, 16)))
        lines.append(line + "\n")
        written += len(line) + 1
        if len(lines) >= 4096:
            out.write("".join(lines))
            lines.clear()
    out.write("".join(lines))


def definitions(count, out):
    rng = random.Random(SEED)
    kinds = ["@", "@A", "@P"]
    for i in range(count):
        if i < 3 * 255 and i % 3 < 3:
            out.write("%s%d ; entry\n" % (kinds[i % 3], rng.randint(0, 999)))
        else:
            out.write("; comment line %d\n" % i)


def main():
    kind, amount, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(path, "w", newline="\n") as out:
        {"mix": mix, "definitions": definitions}[kind](amount, out)


if __name__ == "__main__":
    main()

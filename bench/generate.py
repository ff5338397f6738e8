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
    """Comment and channel lines alternate; each is drawn from a pool of
    random lines, so large files are quick to make and still irregular."""
    rng = random.Random(SEED)
    comments = ["; " + " ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 9))) + "\n"
                for _ in range(4096)]
    channels = ["#%d " % rng.randint(0, 3) +
                " ".join(rng.choice(SILENT_TOKENS) for _ in range(rng.randint(8, 16))) + "\n"
                for _ in range(4096)]
    target = size_mb * 1_000_000
    written = 0
    while written < target:
        chunk = "".join(rng.choice(comments) + rng.choice(channels) for _ in range(2048))
        out.write(chunk)
        written += len(chunk)


def definitions(count, out):
    """255 entries in each of the W, A and P tables, the other lines comments."""
    rng = random.Random(SEED)
    kinds = ["@", "@A", "@P"]
    lines = []
    for i in range(count):
        if i < 3 * 255:
            lines.append("%s%d ; entry\n" % (kinds[i % 3], rng.randint(0, 999)))
        else:
            lines.append("; comment line %d\n" % i)
    out.write("".join(lines))


def main():
    kind, amount, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(path, "w", newline="\n") as out:
        {"mix": mix, "definitions": definitions}[kind](amount, out)


if __name__ == "__main__":
    main()

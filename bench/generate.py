#!/usr/bin/env python3
"""Writes deterministic MML inputs for the benchmarks.

  generate.py mix SIZE_MB OUT      half ";" comment lines, half channel lines of
                                   tokens that emit no event code
  generate.py definitions LINES OUT  255 definition lines, the rest comments
  generate.py midi NOTES OUT       a Standard MIDI File of chords of ten notes
"""
import random
import struct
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


def midi(notes, out):
    """Format 1, 480 ticks a quarter: a conductor track with four tempo
    changes, then chords of ten notes a 1/16 note each, back to back on MIDI
    channel 1 with running status. kvmtool import keeps four voices of each
    chord, about a thousand notes to a channel, and drops the rest."""
    rng = random.Random(SEED)
    sixteenth = 120

    def vlq(value):
        groups = [value & 0x7F]
        while value > 0x7F:
            value >>= 7
            groups.insert(0, 0x80 | (value & 0x7F))
        return bytes(groups)

    def chunk(kind, data):
        return kind + struct.pack(">I", len(data)) + data

    chords = notes // 10
    conductor = b""
    for i, bpm in enumerate([100, 120, 140, 110]):
        delta = 0 if i == 0 else chords // 4 * sixteenth
        conductor += vlq(delta) + b"\xff\x51\x03" + (60_000_000 // bpm).to_bytes(3, "big")
    conductor += b"\x00\xff\x2f\x00"
    track = b"\x00\x90\x28\x00"  # the status once: every event after it runs on it
    for _ in range(chords):
        keys = rng.sample(range(40, 90), 10)
        track += b"".join(vlq(0) + bytes([key, 100]) for key in keys)
        track += vlq(sixteenth) + bytes([keys[0], 0])
        track += b"".join(vlq(0) + bytes([key, 0]) for key in keys[1:])
    track += b"\x00\xff\x2f\x00"
    header = chunk(b"MThd", struct.pack(">HHH", 1, 2, 480))
    out.write(header + chunk(b"MTrk", conductor) + chunk(b"MTrk", track))


def main():
    kind, amount, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    if kind == "midi":
        with open(path, "wb") as out:
            midi(amount, out)
        return
    with open(path, "w", newline="\n") as out:
        {"mix": mix, "definitions": definitions}[kind](amount, out)


if __name__ == "__main__":
    main()

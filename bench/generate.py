#!/usr/bin/env python3
"""Writes deterministic MML inputs for the benchmarks.

  generate.py mix SIZE_MB OUT      half ";" comment lines, half channel lines of
                                   tokens that emit no event code
  generate.py definitions LINES OUT  255 definition lines, the rest comments
  generate.py tempo-song SIZE_KB OUT  a valid song file of one channel whose
                                   code alternates two tempos, a 1-tick note
                                   between changes (the player reads any
                                   length of code; the compiler writes 1024
                                   bytes at most)
  generate.py songs COUNT OUT_DIR  COUNT seeded sources of every kind: small
                                   and large, clean, with warnings and with
                                   errors, CRLF, comments, definitions
  generate.py midi NOTES OUT       a Standard MIDI File of chords of ten notes
  generate.py storm SIZE_MB OUT    "#0 x" lines: an error on every line
  generate.py editor-song LINES OUT  LINES lines of "#n c d e f ; line N"
  generate.py played COUNT OUT_DIR  COUNT seeded MIDI files as a player would
                                   record them: a melody, a bass and chords,
                                   notes held 70 to 100 % of their time,
                                   velocities that wander around each
                                   phrase's dynamics
"""
import os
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


def tempo_song(size_kb, path):
    """Header, empty title, an S table of one score with channel 0 only: an L
    of 1 tick, then T 500 and a rest, T 800 and a rest, over and over."""
    code = bytearray(b"\xC1\x01")
    while len(code) + 9 <= size_kb * 1000:
        code += b"\xC0" + struct.pack("<H", 500) + b"\x48"
        code += b"\xC0" + struct.pack("<H", 800) + b"\x48"
    code += b"\xFF"
    name = b"\x00"
    item = struct.pack("<BB4H", 1, 1, 10 + len(name), 0, 0, 0) + name + bytes(code)
    if len(item) % 2:
        item += b"\xCC"
    directory = b"S\x01" + struct.pack("<H", 0) + struct.pack("<BBH", 0, 8, 0)
    table = directory + item
    table_paragraphs = (len(table) + 15) // 16
    directory = b"S\x01" + struct.pack("<H", table_paragraphs) + struct.pack("<BBH", 0, 8, 0)
    table = (directory + item).ljust(16 * table_paragraphs, b"\xCC")
    title = b"\x00".ljust(2, b"\xCC")  # behind the 30-byte header: to the paragraph
    file_paragraphs = 2 + table_paragraphs
    header = b"ZTKV" + struct.pack("<6H", file_paragraphs, 0, 2, 3, 75, 0)
    header += struct.pack("<4H", 0, 0, 0, 2) + struct.pack("<2H", 1, 0) + b"\xFF\x00"
    with open(path, "wb") as out:
        out.write(header + title + table)


NOTES = "cdefgab"


def song(rng):
    """One source: a few channels of notes, rests, commands and definitions;
    one in six with a mistake somewhere, one in eight with CR LF."""
    lines = []
    if rng.random() < 0.3:
        lines.append("; " + " ".join(rng.choice(WORDS) for _ in range(rng.randint(2, 8))))
    for _ in range(rng.randint(0, 6)):
        lines.append(rng.choice(["@", "@A", "@P"]) + str(rng.randint(0, 300)))
    channels = rng.sample(range(4), rng.randint(1, 4))
    for n in channels:
        octave = 4
        for _ in range(rng.randint(1, 12)):
            tokens = []
            for _ in range(rng.randint(1, 24)):
                r = rng.random()
                if r < 0.55:
                    tokens.append(rng.choice(NOTES) + rng.choice(["", "+", "-"]) +
                                  rng.choice(["", "4", "8", "16", "2", "8.", "%12"]))
                elif r < 0.65:
                    tokens.append("r" + rng.choice(["", "4", "8"]))
                elif r < 0.72:
                    step = rng.choice(["o", "<", ">"])
                    if step == "o":
                        octave = rng.randint(3, 5)
                        tokens.append("o%d" % octave)
                    elif (step == "<" and octave > 2) or octave == 7:
                        octave -= 1
                        tokens.append("<")
                    else:
                        octave += 1
                        tokens.append(">")
                elif r < 0.8:
                    tokens.append(rng.choice(["l8", "l4", "v12", "v20", "q6", "t120", "t90"]))
                elif r < 0.9:
                    tokens.append(rng.choice(["^8", "&", "k2", "@3", "{", "}"]))
                else:
                    tokens.append(rng.choice(["v25", "q9", "c%0", "c%5000", "l%0 c"]))
            line = "#%d " % n + " ".join(tokens)
            if rng.random() < 0.2:
                line += " ; " + rng.choice(WORDS)
            lines.append(line)
    if rng.random() < 1 / 6:
        at = rng.randrange(len(lines))
        lines[at] += " " + rng.choice(["x", "c0", "o9", "[c]", "l%300", "t"])
    ending = "\r\n" if rng.random() < 1 / 8 else "\n"
    return ending.join(lines) + ending


def songs(count, folder):
    rng = random.Random(SEED)
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        with open(os.path.join(folder, "song-%05d.mml" % i), "w", newline="") as out:
            out.write(song(rng))
def vlq(value):
    """A MIDI variable-length number: seven bits a byte, most significant first."""
    groups = [value & 0x7F]
    while value > 0x7F:
        value >>= 7
        groups.insert(0, 0x80 | (value & 0x7F))
    return bytes(groups)


def chunk(kind, data):
    return kind + struct.pack(">I", len(data)) + data


def midi(notes, out):
    """Format 1, 480 ticks a quarter: a conductor track with four tempo
    changes, then chords of ten notes a 1/16 note each, back to back on MIDI
    channel 1 with running status. kvmtool import keeps four voices of each
    chord, about a thousand notes to a channel, and drops the rest."""
    rng = random.Random(SEED)
    sixteenth = 120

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


def storm(size_mb, out):
    """A storm of errors: every line a channel line that fails at its first token."""
    out.write("#0 x\n" * (size_mb * 1_000_000 // 5))


def editor_song(lines, out):
    """The song an editor is measured on: four notes a line, the channels in turn."""
    out.write("".join("#%d c d e f ; line %d\n" % (n % 4, n) for n in range(lines)))


def played(count, folder):
    rng = random.Random(SEED)
    os.makedirs(folder, exist_ok=True)
    quarter = 480

    def track(events):  # (tick, status, key, velocity), sorted into deltas
        data, now = b"", 0
        for tick, status, key, velocity in sorted(events):
            data += vlq(tick - now) + bytes([status, key, velocity])
            now = tick
        return data + b"\x00\xff\x2f\x00"

    for i in range(count):
        bars = rng.randint(8, 24)
        channels = []
        for channel, (low, high, unit) in enumerate([(60, 84, 4), (36, 52, 1), (55, 72, 2)]):
            events, tick = [], 0
            level = rng.choice([50, 70, 90, 110])
            while tick < bars * 4 * quarter:
                if rng.random() < 0.1:
                    level = rng.choice([50, 70, 90, 110])  # a new phrase, new dynamics
                length = quarter * 4 // unit * rng.choice([1, 1, 1, 2]) // rng.choice([1, 2])
                held = length * rng.choice([70, 80, 90, 100, 100]) // 100
                key = rng.randint(low, high)
                velocity = max(1, min(127, level + rng.randint(-8, 8)))
                events += [(tick, 0x90 | channel, key, velocity), (tick + held, 0x80 | channel, key, 0)]
                tick += length
            channels.append(track(events))
        conductor = b"\x00\xff\x51\x03" + (60_000_000 // rng.randint(70, 150)).to_bytes(3, "big")
        conductor += b"\x00\xff\x58\x04" + bytes([4, 2, 24, 8]) + b"\x00\xff\x2f\x00"
        header = chunk(b"MThd", struct.pack(">HHH", 1, 1 + len(channels), quarter))
        with open(os.path.join(folder, "played-%04d.mid" % i), "wb") as out:
            out.write(header + chunk(b"MTrk", conductor) +
                      b"".join(chunk(b"MTrk", data) for data in channels))


def main():
    kind, amount, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    if kind == "tempo-song":
        tempo_song(amount, path)
        return
    if kind == "songs":
        songs(amount, path)
        return
    if kind == "played":
        played(amount, path)
        return
    if kind == "midi":
        with open(path, "wb") as out:
            midi(amount, out)
        return
    with open(path, "w", newline="\n") as out:
        {"mix": mix, "definitions": definitions, "storm": storm,
         "editor-song": editor_song}[kind](amount, out)


if __name__ == "__main__":
    main()

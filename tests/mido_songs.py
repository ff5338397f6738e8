#!/usr/bin/python3
"""Writes the MIDI files kvmtool import is tested on, each as a sequencer
would, through python3-mido (which writes running status wherever it can).

  mido_songs.py FOLDER    writes FOLDER/<name>.mid for every song below

Run it with /usr/bin/python3: Debian's python3-mido is installed for it."""
import pathlib
import sys

import mido

C4 = 60  # middle C: o4 c


def notes(track, events, channel=0):
    """events: (delta, key, length, velocity) back to back, one at a time;
    the off is a note on of velocity 0, as many sequencers write it."""
    for delta, key, length, velocity in events:
        track.append(mido.Message("note_on", channel=channel, note=key, velocity=velocity, time=delta))
        track.append(mido.Message("note_on", channel=channel, note=key, velocity=0, time=length))


def chord(track, keys, length, channel=0, delta=0):
    for i, key in enumerate(keys):
        track.append(mido.Message("note_on", channel=channel, note=key, velocity=100,
                                  time=delta if i == 0 else 0))
    for i, key in enumerate(keys):
        track.append(mido.Message("note_off", channel=channel, note=key, velocity=64,
                                  time=length if i == 0 else 0))


def tempo(track, bpm, delta=0):
    track.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(bpm), time=delta))


def format0_division96():
    song = mido.MidiFile(type=0, ticks_per_beat=96)
    track = mido.MidiTrack()
    song.tracks.append(track)
    tempo(track, 100)
    # A quarter, an eighth at velocity 64, an eighth's rest, a dotted quarter.
    notes(track, [(0, C4, 96, 127), (0, C4 + 2, 48, 64), (48, C4 + 4, 144, 64)])
    return song


def format1_division480():
    song = mido.MidiFile(type=1, ticks_per_beat=480)
    conductor, first, second = mido.MidiTrack(), mido.MidiTrack(), mido.MidiTrack()
    song.tracks.extend([conductor, first, second])
    tempo(conductor, 150)
    tempo(conductor, 90, delta=1920)  # at bar 2
    notes(first, [(0, C4 + 12, 960, 100), (0, C4 + 7, 960, 100), (0, C4, 1920, 100)])
    notes(second, [(0, C4 - 12, 1920, 80), (0, C4 - 24, 1920, 80)], channel=1)
    return song


def chords():
    song = mido.MidiFile(type=0, ticks_per_beat=96)
    track = mido.MidiTrack()
    song.tracks.append(track)
    chord(track, [C4, C4 + 4, C4 + 7, C4 + 12, C4 + 16], 384)  # five notes: one dropped
    chord(track, [C4, C4 + 3, C4 + 7, C4 + 10, C4 + 14, C4 + 17], 384)  # six: two dropped
    return song


def overlapping():
    song = mido.MidiFile(type=0, ticks_per_beat=96)
    track = mido.MidiTrack()
    song.tracks.append(track)
    on = lambda key, delta: mido.Message("note_on", note=key, velocity=90, time=delta)
    off = lambda key, delta: mido.Message("note_off", note=key, velocity=0, time=delta)
    # C from 0 to 192, E from 96 to 288, G from 192 to 288: E overlaps C and goes
    # to the next channel; G finds channel 0 free again.
    track.extend([on(C4, 0), on(C4 + 4, 96), off(C4, 96), on(C4 + 7, 0), off(C4 + 4, 96),
                  off(C4 + 7, 0)])
    return song


def tempo_inside_notes():
    song = mido.MidiFile(type=1, ticks_per_beat=48)
    conductor = mido.MidiTrack()
    song.tracks.append(conductor)
    tempo(conductor, 180, delta=24)  # inside a half note of every channel
    for channel in range(4):
        track = mido.MidiTrack()
        song.tracks.append(track)
        notes(track, [(0, C4 + channel, 96, 127)], channel=channel)
    return song


def drums_and_range():
    song = mido.MidiFile(type=0, ticks_per_beat=48)
    track = mido.MidiTrack()
    song.tracks.append(track)
    notes(track, [(0, 36, 48, 127)], channel=9)  # a bass drum on channel 10
    notes(track, [(0, 12, 48, 127), (0, 127, 48, 127)])  # C0 and G9: outside the player's notes
    return song


def off_grid():
    song = mido.MidiFile(type=0, ticks_per_beat=96)
    track = mido.MidiTrack()
    song.tracks.append(track)
    # A 1/64 note is 6 ticks here: starts at 1 and 100 and a length of 50 move.
    notes(track, [(1, C4, 50, 127), (49, C4 + 2, 95, 127)])
    return song


def instrument_messages():
    song = mido.MidiFile(type=0, ticks_per_beat=96)
    track = mido.MidiTrack()
    song.tracks.append(track)
    # What a sequencer writes around its notes, none of it heard: a program
    # change and channel pressure take one data byte, key pressure two.
    track.append(mido.Message("program_change", program=5, time=0))
    track.append(mido.Message("note_on", note=C4, velocity=100, time=0))
    track.append(mido.Message("aftertouch", value=64, time=48))
    track.append(mido.Message("aftertouch", value=32, time=24))  # running status
    track.append(mido.Message("polytouch", note=C4, value=50, time=0))
    track.append(mido.Message("note_on", note=C4, velocity=0, time=24))
    track.append(mido.Message("program_change", program=6, time=0))
    notes(track, [(0, C4 + 2, 96, 100)])
    return song


def meter(track, numerator, denominator, delta=0):
    track.append(mido.MetaMessage("time_signature", numerator=numerator, denominator=denominator,
                                  time=delta))


def in_three_eight():
    """Thirty bars of 3/8, a dotted quarter each, with the bar's number in its
    first eighth: the comments count bars of 3/8."""
    song = mido.MidiFile(type=0, ticks_per_beat=96)
    track = mido.MidiTrack()
    song.tracks.append(track)
    meter(track, 3, 8)
    for bar in range(30):
        notes(track, [(0, C4 + bar % 12, 48, 100), (0, C4 + 12, 48, 100), (0, C4 + 7, 48, 100)])
    return song


def meter_changes():
    """A bar of 3/4, two of 6/8, then 4/4: the real files' controllers, programs,
    pitch bends, aftertouch and channel pressure (one data byte) around them
    change nothing."""
    song = mido.MidiFile(type=1, ticks_per_beat=96)
    conductor, melody = mido.MidiTrack(), mido.MidiTrack()
    song.tracks.extend([conductor, melody])
    meter(conductor, 3, 4)
    meter(conductor, 6, 8, delta=288)
    meter(conductor, 4, 4, delta=576)
    melody.append(mido.Message("program_change", program=40))
    melody.append(mido.Message("control_change", control=7, value=100))
    melody.append(mido.Message("pitchwheel", pitch=1000))
    melody.append(mido.Message("aftertouch", value=30))  # channel pressure: one data byte
    for bar_length in (288, 288, 288, 384):
        melody.append(mido.Message("note_on", note=C4, velocity=90))
        melody.append(mido.Message("polytouch", note=C4, value=40, time=bar_length // 2))
        melody.append(mido.Message("note_off", note=C4, time=bar_length // 2))
    return song


def fractional_tempo():
    """59.5 quarters a minute for 90 quarters: T59 and T60 in turn keep time."""
    song = mido.MidiFile(type=0, ticks_per_beat=96)
    track = mido.MidiTrack()
    song.tracks.append(track)
    track.append(mido.MetaMessage("set_tempo", tempo=round(60_000_000 / 59.5)))
    notes(track, [(0, C4 + i % 8, 96, 100) for i in range(90)])
    return song


def drums_only():
    song = mido.MidiFile(type=0, ticks_per_beat=96)
    track = mido.MidiTrack()
    song.tracks.append(track)
    notes(track, [(0, 36 + i % 3, 48, 100) for i in range(183)], channel=9)
    return song


def zero_length():
    """Two notes that end where they begin, between two that sound."""
    song = mido.MidiFile(type=0, ticks_per_beat=96)
    track = mido.MidiTrack()
    song.tracks.append(track)
    notes(track, [(0, C4, 96, 100), (0, C4 + 4, 0, 100), (0, C4 + 7, 0, 100), (0, C4 + 2, 96, 100)])
    return song


def three_thousand_bytes():
    """Eighty bars of sixteenths, each of its own length and loudness: some
    3000 bytes in one channel, three times what the player holds."""
    song = mido.MidiFile(type=0, ticks_per_beat=96)
    track = mido.MidiTrack()
    song.tracks.append(track)
    for i in range(80 * 16):
        notes(track, [(0 if i == 0 else i % 4, C4 + i * 7 % 24, 24 - i % 4, 40 + i * 37 % 80)])
    return song


SONGS = {name: make for name, make in globals().items()
         if callable(make) and make.__code__.co_argcount == 0 and not name.startswith("_")}

if __name__ == "__main__":
    folder = pathlib.Path(sys.argv[1])
    for name, make in SONGS.items():
        make().save(folder / f"{name}.mid")

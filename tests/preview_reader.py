#!/usr/bin/python3
"""Reads the preview's files with independent parsers and prints what they
found, one fact a line, for the tests to compare as a whole.

  preview_reader.py midi FILE   every track's events as mido reads them
  preview_reader.py svg FILE    the piano roll as Python's XML parser reads it

Run it with /usr/bin/python3: Debian's python3-mido is installed for it."""
import sys
import xml.etree.ElementTree as ElementTree

SVG = "{http://www.w3.org/2000/svg}"


def read_midi(path):
    import mido

    song = mido.MidiFile(path)
    print(f"format {song.type} division {song.ticks_per_beat} tracks {len(song.tracks)} "
          f"seconds {song.length:.3f}")
    for number, track in enumerate(song.tracks):
        tick = 0
        sounding = {}
        for message in track:
            tick += message.time
            if message.type == "track_name":
                print(f"{number} name {message.name}")
            elif message.type == "set_tempo":
                print(f"{number} tempo {tick} {message.tempo}")
            elif message.type == "program_change":
                print(f"{number} program {tick} channel {message.channel + 1} {message.program + 1}")
            elif message.type == "note_on" and message.velocity > 0:
                sounding[(message.channel, message.note)] = (tick, message.velocity)
            elif message.type in ("note_on", "note_off"):
                start, velocity = sounding.pop((message.channel, message.note))
                print(f"{number} note {start} key {message.note} length {tick - start} "
                      f"velocity {velocity} channel {message.channel + 1}")
            elif message.type == "end_of_track":
                print(f"{number} end {tick}")
            else:
                print(f"{number} unexpected {message}")
        if sounding:
            print(f"{number} still sounding {sorted(sounding)}")


def read_svg(path):
    root = ElementTree.parse(path).getroot()
    print(f"size {root.get('width')} {root.get('height')}")
    print(f"title {root.find(SVG + 'title').text}")
    groups = root.findall(f".//{SVG}g[@class='notes']")
    print(f"notes {sum(len(group.findall(SVG + 'rect')) for group in groups)}")
    print(f"past {len(root.findall(f'.//{SVG}rect[@class=' + repr('past') + ']'))}")
    print("tempo " + " ".join(mark.text for mark in root.iter(SVG + "text")
                              if mark.get("class") == "tempo-text"))
    for group in groups:
        for note in group.findall(SVG + "rect"):
            print(f"note {note.find(SVG + 'title').text}")


if __name__ == "__main__":
    {"midi": read_midi, "svg": read_svg}[sys.argv[1]](sys.argv[2])

// Reading a Standard MIDI File (format 0 or 1) into its notes, tempo
// changes and time signatures: chunks, track events with running status, note on and off paired
// into notes. Safe on any bytes, in time and memory linear in the file.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "songfile/format.hpp"

namespace kvmc::import {

// A note as the file holds it, in the file's own ticks from the start.
struct MidiNote {
  std::int64_t start = 0;
  std::int64_t end = 0;       // a note left sounding ends where its track ends
  std::uint8_t channel = 0;   // 0..15, shown to people as 1..16
  std::uint8_t key = 0;       // 0..127
  std::uint8_t velocity = 0;  // 1..127: a note on of velocity 0 is a note off
  std::uint16_t track = 0;    // in file order, from 0
};

struct MidiTempo {
  std::int64_t tick = 0;
  std::uint32_t microseconds_per_quarter = 0;  // never 0
};

// A time signature: `beats` of a 1/2^`unit_power` note to the bar, from `tick`.
struct MidiMeter {
  std::int64_t tick = 0;
  std::uint8_t beats = 0;
  std::uint8_t unit_power = 0;
};

// How the file counts time: ticks per quarter note, or (SMPTE) frames per
// second and ticks per frame, with no quarter note at all.
// The SMPTE rate 29 stands for 29.97 frames a second: 30000 frames in 1001 seconds.
inline constexpr int NTSC_FRAMES = 29;
inline constexpr std::int64_t NTSC_FRAMES_IN = 30000;
inline constexpr std::int64_t NTSC_SECONDS = 1001;

struct MidiDivision {
  std::uint16_t ticks_per_quarter = 0;  // 0 for SMPTE time
  int frames_per_second = 0;            // 24, 25, 29 (for 29.97) or 30
  int ticks_per_frame = 0;
};

struct MidiFile {
  std::uint16_t format = 0;
  std::uint16_t tracks = 0;
  MidiDivision division;
  std::vector<MidiNote> notes;    // by start, then in file order
  std::vector<MidiTempo> tempos;  // by tick, then in file order
  std::vector<MidiMeter> meters;  // by tick, then in file order
  std::int64_t end = 0;           // where the longest track ends
};

// Ticks add up to at most this (2^32, some 1200 hours at 480 ticks a quarter
// and T120): far beyond any song, it keeps later products within 64 bits.
inline constexpr std::int64_t LATEST_MIDI_TICK = std::int64_t{1} << 32;

// The file's notes and tempo changes, or the first problem with its offset.
Decoded<MidiFile> decode_midi_file(std::span<const std::uint8_t> file);

}  // namespace kvmc::import

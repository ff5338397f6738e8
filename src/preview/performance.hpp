// A song as the preview plays it: every sounding note of every channel on one
// time line of ticks, and the tempo changes. The song file says nothing about
// sound beyond events and ticks, so these are the preview's own conventions:
//
// - 192 ticks to a whole note, 48 to a quarter. T n: n quarter notes per
//   minute from its tick on, for every channel; 120 before the first T; n of
//   0 or less leaves the tempo as it was.
// - A note code c (2..95) sounds as MIDI key c + 24, so o4 c is middle C (60).
//   Codes 0 (rest) and 1 (W) sound nothing for their length. An event without
//   length bytes lasts the channel's default length (48 ticks before its first L).
// - V n: loudness n / 20, velocity round(127 n / 20) clipped to 0..127; 20
//   before the first V. Q n with n 1..8: the note sounds for n / 8 of its
//   length (8 before the first Q); other values sound the whole length. S and
//   backslash change nothing.
// - Each channel stops at its end marker; the song lasts until its longest
//   channel ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "songfile/timeline.hpp"

namespace kvmc::preview {

// The ticks a note of `ticks` sounds under Q `quantize`: Q 1 to 8 that many
// eighths of the length, in whole ticks as the player counts; Q 0 all of it.
std::int64_t sounding_of(std::int64_t ticks, int quantize);

using player::INITIAL_TEMPO;
using player::TICKS_PER_QUARTER;
inline constexpr int MIDI_KEY_OFFSET = 24;    // key = note code + 24
inline constexpr int HIGHEST_VELOCITY = 127;  // MIDI's loudest, V 20

struct SoundingNote {
  std::int64_t tick = 0;      // where it starts
  std::int64_t ticks = 0;     // its written length
  std::int64_t sounding = 0;  // the part that sounds, after Q
  int key = 0;                // MIDI key
  int velocity = 0;           // 0..127; 0 sounds nothing
  std::size_t offset = 0;     // of its event in the channel's code
};

struct ChannelPerformance {
  std::size_t channel = 0;  // 0..3
  std::vector<SoundingNote> notes;
  std::int64_t end_tick = 0;  // where its end marker stands
};

struct Performance {
  TempoMap tempo;                            // the changes in tick order, the first at tick 0
  std::vector<ChannelPerformance> channels;  // the present ones, in channel order
  std::int64_t end_tick = 0;                 // the longest channel's end

  // Seconds from the start to `tick`, through the tempo changes.
  double seconds_at(std::int64_t tick) const { return tempo.seconds_at(tick); }
};

// The performance of a song's timeline, as the preview hears it.
Performance perform(const SongTimeline& song);
// The MIDI velocity of V `volume`: round(127 volume / 20), clipped to 0..127.
int velocity_of(int volume);

// The same from a song file's bytes; the file must pass the song file check.
Performance perform(std::span<const std::uint8_t> song);

}  // namespace kvmc::preview

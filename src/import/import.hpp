// A MIDI file's notes and tempo changes as an MML source for the four
// channels: time on a grid of ticks, notes given to voices by a fixed rule,
// then written out as text (mml_writer.hpp) that compiles to what it heard.
//
// The voice rule: each chosen MIDI channel has a home channel, its place in
// the list of chosen channels modulo 4 (by default 1..9 and 11..16, so MIDI
// channel n is at home in channel n - 1 for n up to 4). Notes are taken by
// start, then by that list, then highest key first; each goes to its home
// channel when that is free at its start (the note before has ended), else
// to the lowest free channel, else it is dropped. A tempo change goes to the
// lowest channel with notes and none across its tick, else to the lowest
// channel without notes, else it cuts channel 0's note in two.
//
// A song whose channels would pass the code area stops at the last bar line
// where every channel fits; a range of bars can be taken instead, each
// channel starting from the tempo in force there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "import/midi_file.hpp"
#include "inspect/meter.hpp"
#include "preview/midi_format.hpp"
#include "songfile/events.hpp"
#include "songfile/format.hpp"

namespace kvmc::import {

inline constexpr int DRUM_CHANNEL = 10;  // General MIDI's percussion, counted from 1
inline constexpr std::int64_t DEFAULT_GRID = event::WHOLE_NOTE_TICKS / 64;  // a 1/64 note

// How velocities become V: GROUPED changes V only where the dynamics change,
// by more than VOLUME_HYSTERESIS steps, so a line played with small
// differences keeps one V; EXACT gives every note its nearest V.
enum class Volumes : std::uint8_t { GROUPED, EXACT };
inline constexpr int VOLUME_HYSTERESIS = 2;

// Bars first to last, counted from 1; last 0: through the file's last bar.
struct BarRange {
  std::int64_t first = 1;
  std::int64_t last = 0;
};

struct ImportOptions {
  std::int64_t grid = DEFAULT_GRID;  // ticks, 192 to a whole note
  std::vector<int> channels;         // MIDI channels 1..16 in order; empty: all but the drums
  BarRange bars;                     // the bars taken
  Volumes volumes = Volumes::GROUPED;
  std::optional<Meter> meter;  // the bars' meter throughout, not the file's
  std::string source_name;     // for the comment at the top
  std::string options_text;    // the options as given, for the same comment
};

// One event of a channel as it is to be written: a note, a rest, T, V or Q.
struct Item {
  enum class Kind : std::uint8_t { NOTE, REST, TEMPO, VOLUME, QUANTIZE };
  Kind kind = Kind::REST;
  std::int64_t tick = 0;   // where it begins
  std::int64_t ticks = 0;  // note, rest: how long
  int value = 0;           // note: its code; T: quarters per minute; V: 0..20; Q: 1..8
};

// The file's notes, as the import took them or left them out.
struct NoteCounts {
  std::size_t read = 0;   // all the file holds
  std::size_t taken = 0;  // on the channels taken
  std::size_t written = 0;
  std::size_t drums = 0;           // on MIDI channel 10, not taken
  std::size_t other_channels = 0;  // on the other channels not taken
  std::size_t zero_length = 0;     // ending where they begin: nothing sounds
  std::size_t beyond_voices = 0;
  std::size_t outside_bars = 0;  // before or after the bars taken or fitted
};

// Where the bars of the file's time line begin, in ticks on the grid: a
// meter from each tick where it changes, 4/4 before any. A change inside a
// bar ends that bar there.
class Bars {
 public:
  void change(std::int64_t tick, const Meter& meter);  // in tick order
  std::int64_t bar_of(std::int64_t tick) const;        // from 1
  std::int64_t start_of(std::int64_t bar) const;

 private:
  struct Span {
    std::int64_t tick = 0;
    std::int64_t bar = 1;
    std::int64_t length = 0;  // ticks of a bar
  };
  std::vector<Span> spans_ = {{0, 1, Meter{}.ticks_per_bar()}};
};

// The song on the grid, each channel's events in order with the gaps as rests.
// Its tick 0 is the start of the first bar taken.
struct Arrangement {
  std::array<std::vector<Item>, CHANNEL_COUNT> channels;
  std::array<bool, CHANNEL_COUNT> present{};
  std::vector<std::string> warnings;
  double largest_shift = 0;          // ticks the grid moved a note's start or end, at most
  Bars bars;                         // of the whole file
  std::int64_t origin = 0;           // the file's tick where the song begins
  BarRange taken;                    // the bars taken, last never 0
  std::int64_t last_bar = 1;         // the bar the file ends in
  std::optional<std::string> error;  // why there is nothing to arrange
  NoteCounts counts;

  std::int64_t bar_at(std::int64_t tick) const { return bars.bar_of(origin + tick); }
};

Arrangement arrange(const MidiFile& midi, const ImportOptions& options);

struct ImportResult {
  std::string mml;                   // empty after an error
  std::optional<std::string> error;  // nothing is to be written then
  std::vector<std::string> warnings;
  double largest_shift = 0;
  std::array<std::size_t, CHANNEL_COUNT> code_bytes{};  // end marker included; 0: absent
  bool cut = false;  // the song stops before the last bar asked for, where a channel fills
  NoteCounts counts;
};

// The whole import of a decoded file.
ImportResult import_midi(const MidiFile& midi, const ImportOptions& options);

}  // namespace kvmc::import

// The round trip of kvmtool import, for the tests and the fuzzer: an MML
// source compiled and written as MIDI as `kvmtool midi` does, that MIDI
// imported, the import compiled and written as MIDI again; and what each MIDI
// file holds (notes and tempo changes), one fact a line, to compare whole.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "compile/compile.hpp"
#include "import/import.hpp"
#include "import/midi_file.hpp"
#include "preview/midi.hpp"
#include "preview/performance.hpp"
#include "songfile/decoder.hpp"

namespace kvmc::test {

// "note CHANNEL START END KEY VELOCITY" by start, channel and key, then
// "tempo TICK MICROSECONDS" in order, each one that changes the tempo; or the
// decoder's problem.
inline std::string midi_facts(std::span<const std::uint8_t> midi) {
  const Decoded<import::MidiFile> file = import::decode_midi_file(midi);
  if (!file) return "problem at " + std::to_string(file.problem().offset);
  std::vector<import::MidiNote> notes = file->notes;
  std::sort(notes.begin(), notes.end(), [](const import::MidiNote& a, const import::MidiNote& b) {
    return std::tie(a.start, a.channel, a.key) < std::tie(b.start, b.channel, b.key);
  });
  std::string facts;
  for (const import::MidiNote& note : notes) {
    facts += "note " + std::to_string(note.channel) + " " + std::to_string(note.start) + " " +
             std::to_string(note.end) + " " + std::to_string(note.key) + " " +
             std::to_string(note.velocity) + "\n";
  }
  // A tempo that repeats the one before changes nothing. kvmtool midi writes
  // one where a song goes from one tempo to another that are both slower than
  // MIDI can say (T1 to T3 are all the slowest), and the import rightly keeps
  // only the first.
  std::optional<std::uint32_t> in_force;
  for (const import::MidiTempo& tempo : file->tempos) {
    if (tempo.microseconds_per_quarter == in_force) continue;
    in_force = tempo.microseconds_per_quarter;
    facts += "tempo " + std::to_string(tempo.tick) + " " +
             std::to_string(tempo.microseconds_per_quarter) + "\n";
  }
  return facts;
}

inline std::vector<std::uint8_t> midi_of_song(std::span<const std::uint8_t> song) {
  return preview::render_midi(preview::perform(song));
}

// Each channel's event code size in a song file, end marker included; 0: absent.
inline std::array<std::size_t, CHANNEL_COUNT> code_sizes(std::span<const std::uint8_t> song) {
  std::array<std::size_t, CHANNEL_COUNT> sizes{};
  const Decoded<SongLayout> layout = decode_song_file(song);
  if (!layout || !layout->s_table || layout->s_table->items.empty()) return sizes;
  const ScoreItem& score = layout->s_table->items.front();
  for (std::size_t n = 0; n < CHANNEL_COUNT; ++n) {
    if (score.channels[n]) sizes[n] = score.channels[n]->size();
  }
  return sizes;
}

struct RoundTrip {
  std::string original;  // the facts of the source's MIDI file
  import::ImportResult imported;
  std::string again;  // the facts of the import's MIDI file; empty after an import error
  std::array<std::size_t, CHANNEL_COUNT> compiled_sizes{};  // of the import, compiled
};

// The source must compile; the import compiles too, or compile_song throws.
inline RoundTrip round_trip(std::string_view source, const import::ImportOptions& options) {
  RoundTrip trip;
  const std::vector<std::uint8_t> midi = midi_of_song(compile_song(source));
  trip.original = midi_facts(midi);
  trip.imported = import::import_midi(*import::decode_midi_file(midi), options);
  if (trip.imported.error) return trip;
  const std::vector<std::uint8_t> song = compile_song(trip.imported.mml);
  trip.compiled_sizes = code_sizes(song);
  trip.again = midi_facts(midi_of_song(song));
  return trip;
}

}  // namespace kvmc::test

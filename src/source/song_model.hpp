// What the compiler learns from the source until the song file is written:
// the one score with each channel's event code, and the W, A and P entries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "songfile/events.hpp"
#include "songfile/format.hpp"
#include "support/position.hpp"

namespace kvmc {

inline constexpr std::size_t CODE_AREA_SIZE = 1024;  // a channel's event code, end marker included
inline constexpr std::int16_t INITIAL_OCTAVE = 4;
using event::INITIAL_DEFAULT_LENGTH;  // the generator starts where the player does

// Records of one kind, kept in the order they were appended; nothing is
// removed singly, sorted or searched.
template <class Record>
class RecordList {
 public:
  Record& append() { return records_.emplace_back(); }
  auto begin() { return records_.begin(); }
  auto end() { return records_.end(); }
  auto begin() const { return records_.begin(); }
  auto end() const { return records_.end(); }
  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }

 private:
  std::vector<Record> records_;
};

// One entry of the W, A or P table. Only its number reaches the song file:
// nothing in the source fills an entry's data, so every item is empty.
struct Definition {
  std::int16_t id = 0;             // low 16 bits of the number on the definition line
  std::vector<std::uint8_t> data;  // the item's bytes
};

// A channel's event code as it is written, in the fixed code area.
struct CodeBuffer {
  std::array<std::uint8_t, CODE_AREA_SIZE> bytes{};
  std::size_t size = 0;  // bytes written so far

  std::span<const std::uint8_t> view() const { return {bytes.data(), size}; }
};

// What the generator carries over from one token, and one line, of a channel
// to the next.
struct GeneratorState {
  std::int16_t octave = INITIAL_OCTAVE;
  std::int16_t default_length = INITIAL_DEFAULT_LENGTH;  // ticks

  bool operator==(const GeneratorState&) const = default;
};

// One channel of the score: its code, the generator's state, and the line
// an error at its close is shown at.
struct ChannelCode {
  CodeBuffer code;
  GeneratorState state;
  std::size_t last_line = 0;  // the physical line of the channel's latest line

  std::span<const std::uint8_t> event_code() const { return code.view(); }
};

struct Score {
  std::int16_t id = 0;
  std::array<std::unique_ptr<ChannelCode>, CHANNEL_COUNT> channels;  // null: never occurred
  std::string name;                                                  // always empty
};

struct SongModel {
  RecordList<Definition> w_list;
  RecordList<Definition> a_list;
  RecordList<Definition> p_list;
  RecordList<Score> score_list;
};

// Constructors: each appends a fresh record to its list. A definition that
// would be a table's 256th entry ends the run with "Too many definitions\n".
Definition& new_w_definition(SongModel& model, SourcePosition where);
Definition& new_a_definition(SongModel& model, SourcePosition where);
Definition& new_p_definition(SongModel& model, SourcePosition where);
Score& new_score(SongModel& model);
std::unique_ptr<ChannelCode> new_channel_code();

}  // namespace kvmc

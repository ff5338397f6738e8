// The player's time: one walk of a channel's event code that gives each event
// its tick, its length in ticks and the state it leaves, and the tempo map
// that turns ticks into seconds. Every tool that asks "when" or "how long"
// reads it here; none walks the code itself.
//
// The walk reads as the player reads: event by event from the first byte,
// up to the first end marker (whatever token wrote it) or an event cut off by
// the end of the code. A note, rest or W event without length bytes lasts the
// default length in force; with them it lasts what the length form holds,
// 0 to 4095 ticks, 0 included. An L sets the default length, a V the volume,
// a Q the quantize, a T with a positive operand the tempo; S, backslash and
// unknown bytes change nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "songfile/events.hpp"
#include "songfile/format.hpp"
#include "songfile/layout.hpp"

namespace kvmc {

namespace player {

inline constexpr int TICKS_PER_QUARTER = event::WHOLE_NOTE_TICKS / 4;
inline constexpr int INITIAL_TEMPO = 120;  // quarter notes per minute, before the first T

}  // namespace player

// What the player holds for a channel between two events.
struct PlayerState {
  int tempo = player::INITIAL_TEMPO;  // the channel's latest positive T
  std::int16_t volume = event::INITIAL_VOLUME;
  std::int16_t quantize = event::INITIAL_QUANTIZE;
  std::int32_t default_length = event::INITIAL_DEFAULT_LENGTH;  // ticks: an L's byte

  bool operator==(const PlayerState&) const = default;
};

struct TimedEvent {
  Event event;
  std::int64_t tick = 0;   // where it begins on the channel's time line
  std::int64_t ticks = 0;  // how long it lasts: a note, rest or W its length, others 0
  PlayerState after;       // the state it leaves

  bool sounds() const { return event.kind == event::Kind::NOTE; }
  bool takes_time() const {
    return event.kind == event::Kind::NOTE || event.kind == event::Kind::REST ||
           event.kind == event::Kind::W;
  }
};

// One channel's code, walked.
struct ChannelTimeline {
  std::size_t channel = 0;
  std::span<const std::uint8_t> code;  // the bytes walked, a view of the caller's
  // Every event of the code, back to back; the first `played` of them are the
  // ones the player reads, the end marker that stops it included. Events
  // behind stand at end_tick, last for no time, and keep the final state.
  std::vector<TimedEvent> events;
  std::size_t played = 0;
  std::int64_t end_tick = 0;  // where the player stops

  std::span<const TimedEvent> played_events() const { return {events.data(), played}; }
  // The event that holds byte `offset` of the code, if any.
  const TimedEvent* event_at(std::size_t offset) const;
};

// `buffer`: room for the events, left by a walk before (an editor walks each
// version of a song), used as it is; without one the events are counted
// first and allocated once.
ChannelTimeline walk_channel(std::size_t channel, std::span<const std::uint8_t> code,
                             std::vector<TimedEvent> buffer = {});

struct TempoChange {
  std::int64_t tick = 0;
  int quarters_per_minute = player::INITIAL_TEMPO;

  bool operator==(const TempoChange&) const = default;
};

// Ticks to seconds for the whole song: a T of any channel sets the tempo for
// all from its tick on; of several at one tick the highest channel's wins.
// Built once in linear time (after sorting the changes); each look-up is a
// binary search, and the sums are added in the same order as a walk from
// the start would add them, so the seconds are the same to the last bit.
class TempoMap {
 public:
  TempoMap();                                           // 120 throughout
  explicit TempoMap(std::vector<TempoChange> changes);  // in any order, each with a positive tempo

  double seconds_at(std::int64_t tick) const;
  // In tick order, the first at tick 0; one per tick.
  const std::vector<TempoChange>& changes() const { return changes_; }
  // The changes a listener hears: the tempo at tick 0, then only those that
  // change the tempo in force.
  std::vector<TempoChange> heard() const;

 private:
  std::vector<TempoChange> changes_;
  std::vector<double> seconds_;  // at each change's tick
};

// The first score of a song file, every present channel walked.
struct SongTimeline {
  std::vector<ChannelTimeline> channels;  // the present ones, in channel order
  TempoMap tempo;
  std::int64_t end_tick = 0;  // the longest channel's end
};

// The channels of a score, each present one walked, and their tempo map;
// `recycled`, the channels of a walk before, give each channel its events'
// room.
SongTimeline walk_channels(
    const std::array<std::optional<std::span<const std::uint8_t>>, CHANNEL_COUNT>& channels,
    std::vector<ChannelTimeline> recycled = {});

// The first score of a song file's layout (the one the player plays).
SongTimeline walk_song(const SongLayout& layout);

}  // namespace kvmc

// How a song's ticks are counted in bars and beats: a meter N/D, N beats of a
// 1/D note to the bar, 4/4 unless the user says otherwise. The song file holds
// no meter; check's summary, the piano roll and the editor's hover take it
// from the user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "songfile/events.hpp"

namespace kvmc {

struct Meter {
  std::int64_t beats = 4;  // N
  std::int64_t unit = 4;   // D: a beat is a 1/D note

  std::int64_t ticks_per_beat() const { return event::WHOLE_NOTE_TICKS / unit; }
  std::int64_t ticks_per_bar() const { return beats * ticks_per_beat(); }
  std::string text() const { return std::to_string(beats) + "/" + std::to_string(unit); }
};

inline constexpr std::int64_t MOST_BEATS = 64;

// What a meter's text may be, for a message that refuses one.
inline constexpr std::string_view METER_FORM =
    "N/D, N beats of a 1/D note (D 1, 2, 4 ... 64), as in 3/4";

// "3/4", "6/8": N from 1 to MOST_BEATS; D a power of two whose beat is a
// whole number of ticks (1 to 64). Nothing for any other text.
std::optional<Meter> parse_meter(std::string_view text);

// "bar 3, beat 1 + 12 ticks": where `tick` falls, bars and beats from 1.
std::string bar_and_beat(std::int64_t tick, const Meter& meter);

}  // namespace kvmc

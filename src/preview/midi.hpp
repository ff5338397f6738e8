// A performance as a Standard MIDI File, format 1: a conductor track with the
// tempo changes, then one track per present channel on MIDI channels 1..4,
// program 81 (square lead). Division 48 ticks per quarter, so every tick of
// the performance is a MIDI tick.
#pragma once

#include <cstdint>
#include <vector>

#include "preview/performance.hpp"

namespace kvmc::preview {

inline constexpr std::uint16_t MIDI_DIVISION = TICKS_PER_QUARTER;
inline constexpr std::uint8_t MIDI_PROGRAM = 80;  // 81 counted from 1: Lead 1 (square)
// A tempo meta event holds 24 bits of microseconds per quarter: T1 to T3 are
// slower than MIDI can say and play at this, about 3.58 quarters per minute.
inline constexpr std::uint32_t SLOWEST_MIDI_TEMPO = 0xFFFFFF;

// Microseconds per quarter note for `quarters_per_minute` (positive), rounded.
std::uint32_t midi_tempo(int quarters_per_minute);

std::vector<std::uint8_t> render_midi(const Performance& performance);

}  // namespace kvmc::preview

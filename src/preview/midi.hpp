// A performance as a Standard MIDI File, format 1: a conductor track with the
// tempo changes, then one track per present channel on MIDI channels 1..4,
// program 81 (square lead). Division 48 ticks per quarter, so every tick of
// the performance is a MIDI tick.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "preview/performance.hpp"

namespace kvmc::preview {

inline constexpr std::uint16_t MIDI_DIVISION = TICKS_PER_QUARTER;
inline constexpr std::uint8_t MIDI_PROGRAM = 80;  // 81 counted from 1: Lead 1 (square)
inline constexpr double MICROSECONDS_PER_MINUTE = 60e6;
// A tempo meta event holds 24 bits of microseconds per quarter: T1 to T3 are
// slower than MIDI can say and play at this, about 3.58 quarters per minute.
inline constexpr std::uint32_t SLOWEST_MIDI_TEMPO = 0xFFFFFF;
inline constexpr double SLOWEST_MIDI_QUARTERS_PER_MINUTE =
    MICROSECONDS_PER_MINUTE / SLOWEST_MIDI_TEMPO;

// Microseconds per quarter note for `quarters_per_minute` (positive), rounded,
// and at most SLOWEST_MIDI_TEMPO.
std::uint32_t midi_tempo(int quarters_per_minute);
// Whether `quarters_per_minute` needs more microseconds than a tempo event holds.
bool slower_than_midi(int quarters_per_minute);

std::vector<std::uint8_t> render_midi(const Performance& performance);

// What the MIDI file of `performance` cannot hold, as the tools warn of it:
// each tempo slower than the slowest, once, in the order they come.
std::vector<std::string> midi_warnings(const Performance& performance);

}  // namespace kvmc::preview

// The channel event code: every byte value the generator writes, and the
// units it counts in. A channel's code is events back to back, closed by
// END_MARKER; 16-bit operands are little-endian.
//
//   2*code          note/rest/W event of the default length
//   2*code+1 LEN    the same with a one-byte length 0x00..0xEF (0..239 ticks)
//   2*code+1 HI LO  the same with a two-byte length: HI = 0xF0 | bits 8..11
//   C0 lo hi        T          C1 len   L (new default length)
//   C2+n            Q n        CB+n     V n
//   E0 lo hi        backslash  E2 lo hi S
//   FF              end of the channel
#pragma once

#include <cstdint>

namespace kvmc::event {

inline constexpr std::int16_t WHOLE_NOTE_TICKS = 192;
inline constexpr std::int16_t NO_LENGTH = -1;  // any negative duration: no length bytes

// Event codes that are not notes; a note's code is 12 * octave + semitone + accidentals - 12.
inline constexpr std::int16_t REST_CODE = 0;
inline constexpr std::int16_t W_CODE = 1;
inline constexpr std::int16_t SEMITONES_PER_OCTAVE = 12;

inline constexpr std::uint8_t WITH_LENGTH_BIT = 0x01;   // bit 0 of a note's first byte
inline constexpr std::int16_t LONG_LENGTH_FROM = 240;   // durations from here take two bytes
inline constexpr std::uint8_t LONG_LENGTH_FLAG = 0xF0;  // first of two length bytes

inline constexpr std::uint8_t TEMPO = 0xC0;           // "T": 16-bit operand
inline constexpr std::uint8_t DEFAULT_LENGTH = 0xC1;  // "L": one byte, ticks
inline constexpr std::uint8_t QUANTIZE_BASE = 0xC2;   // "Q" n: the byte C2 + n
inline constexpr std::uint8_t VOLUME_BASE = 0xCB;     // "V" n: the byte CB + n
inline constexpr std::uint8_t BACKSLASH = 0xE0;       // "\": 16-bit operand
inline constexpr std::uint8_t S_COMMAND = 0xE2;       // "S": 16-bit operand
inline constexpr std::uint8_t END_MARKER = 0xFF;      // closes every channel

inline constexpr std::int16_t MAX_DEFAULT_LENGTH = 255;  // "L" stores its ticks in one byte
inline constexpr std::int16_t LOWEST_OCTAVE = 1;
inline constexpr std::int16_t HIGHEST_OCTAVE = 8;

static_assert(LONG_LENGTH_FROM == LONG_LENGTH_FLAG, "one-byte lengths stop where the flag begins");

}  // namespace kvmc::event

// The deliberate narrowings: event code and song file fields keep only the low
// bits of values computed wider. Every such cut goes through one of these.
#pragma once

#include <cstdint>

namespace kvmc {

// Low 16 bits as a signed value (C++20 defines the modular conversion).
constexpr std::int16_t to_int16(std::int64_t value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

// Low 16 bits as an unsigned file field.
constexpr std::uint16_t low_word(std::uint64_t value) {
  return static_cast<std::uint16_t>(value & 0xFFFF);
}

// Low 8 bits of a computed value, as one byte of output.
constexpr std::uint8_t low_byte(std::int64_t value) {
  return static_cast<std::uint8_t>(value & 0xFF);
}

// Bits 8..15 of a 16-bit value.
constexpr std::uint8_t high_byte(std::int64_t value) {
  return static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

}  // namespace kvmc

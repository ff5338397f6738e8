// Little-endian 16-bit fields, the only multi-byte numbers of the song file
// and the event code. Reads are bounded by the caller.
#pragma once

#include <cstdint>

namespace kvmc {

inline void put_u16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

inline std::uint16_t get_u16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

}  // namespace kvmc

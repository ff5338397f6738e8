// Multi-byte numbers spelled out byte by byte, never through a struct's
// memory: little-endian for the song file, the event code and a RIFF/WAVE
// file; big-endian for a Standard MIDI File. Reads are bounded by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kvmc {

inline void put_u16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

inline std::uint16_t get_u16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

// A signed 16-bit value at `at`, two's complement, low byte first.
inline std::int16_t get_le16_signed(const std::uint8_t* at) {
  return static_cast<std::int16_t>(get_u16(at));
}

inline void put_le16_signed(std::uint8_t* at, std::int16_t value) {
  put_u16(at, static_cast<std::uint16_t>(value));
}

inline void append_le16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

inline void append_le32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  append_le16(out, value & 0xFFFF);
  append_le16(out, value >> 16);
}

inline void append_be16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

inline void append_be24(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>((value >> 16) & 0xFF));
  append_be16(out, value);
}

inline void append_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  append_be16(out, value >> 16);
  append_be16(out, value);
}

inline void put_be32(std::span<std::uint8_t> at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    at[i] = static_cast<std::uint8_t>((value >> (24 - 8 * i)) & 0xFF);
  }
}

}  // namespace kvmc

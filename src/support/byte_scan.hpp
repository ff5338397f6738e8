// Scanning bytes eight at a time in a 64-bit word, for a search that runs
// once per channel line: on short lines a library call's fixed cost would be
// the larger part.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace kvmc {

namespace byte_scan {

inline constexpr std::uint64_t LOW_SEVEN = 0x7F7F7F7F7F7F7F7Full;

// A word with the high bit set in each byte of `word` that is 0, exactly:
// no carry runs from one byte into the next.
constexpr std::uint64_t zero_bytes(std::uint64_t word) {
  return ~(((word & LOW_SEVEN) + LOW_SEVEN) | word | LOW_SEVEN);
}

constexpr std::uint64_t repeated(unsigned char byte) {
  return 0x0101010101010101ull * byte;
}

inline std::uint64_t load(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

}  // namespace byte_scan

// The last letter "o" or "O" in [from, to), or null.
inline const char* find_last_letter_o(const char* from, const char* to) {
  if constexpr (std::endian::native == std::endian::little) {
    // "O" and "o" differ only in the 0x20 bit, and no other byte turns into "o" with it set.
    const std::uint64_t case_bits = byte_scan::repeated(0x20);
    const std::uint64_t pattern = byte_scan::repeated('o');
    for (; to - from >= 8; to -= 8) {
      const std::uint64_t hits =
          byte_scan::zero_bytes((byte_scan::load(to - 8) | case_bits) ^ pattern);
      if (hits != 0) return to - 8 + (63 - std::countl_zero(hits)) / 8;
    }
  }
  while (to != from) {
    --to;
    if ((*to | 0x20) == 'o') return to;
  }
  return nullptr;
}

}  // namespace kvmc

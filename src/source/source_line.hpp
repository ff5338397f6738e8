// One source line and the cursor operations that the dispatcher and the MML
// tokenizer share: skip_blanks, unread_char and read_number.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/position.hpp"

namespace kvmc {

// A line as the reader delivers it: its bytes up to and including the newline
// (when the line has one), closed by a NUL. Scanning stops at the first NUL,
// so a NUL byte inside the line ends it for every scanner.
struct SourceLine {
  const char* text_start = nullptr;  // first byte of the line
  const char* text_end = nullptr;    // one past the terminating NUL
  const char* cursor = nullptr;      // the scanning position
  std::size_t number = 0;            // physical line number, from 1

  // Where the byte under `at` stands, for error messages.
  SourcePosition position_of(const char* at) const {
    return {number, static_cast<std::size_t>(at - text_start) + 1};
  }
};

// The value read_number gives when no number stands at the cursor. A written
// 1000000 cannot be told from it: callers that test for it treat it as absent.
inline constexpr std::int32_t NO_NUMBER = 1000000;

// Blanks are exactly space, tab and newline; CR and other controls are not.
constexpr bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}
constexpr bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

// Every byte with "a".."z" upper-cased; a table keeps the hot path free of branches.
inline constexpr std::array<std::uint8_t, 256> UPPER_CASE = [] {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[static_cast<std::size_t>(c)] =
        static_cast<std::uint8_t>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
  }
  return table;
}();

// Skips blanks and takes the next character, "a".."z" upper-cased, as 0..255
// (0 for the terminating NUL). The cursor ends one past it, past the NUL too.
inline int skip_blanks(const char*& cursor) {
  while (is_blank(*cursor)) ++cursor;
  return UPPER_CASE[static_cast<unsigned char>(*cursor++)];
}

// skip_blanks without the upper-casing, for callers to whom case does not matter.
inline unsigned char skip_blanks_raw(const char*& cursor) {
  while (is_blank(*cursor)) ++cursor;
  return static_cast<unsigned char>(*cursor++);
}

// Steps back onto the character skip_blanks just returned.
inline void unread_char(const char*& cursor) {
  --cursor;
}

// digits: the value of the digits at the cursor, modulo 2^32; the cursor
// ends on the first character that is not a digit.
inline std::uint32_t read_digits(const char*& cursor) {
  std::uint32_t value = 0;
  for (unsigned digit; (digit = static_cast<unsigned char>(*cursor) - 0x30u) <= 9; ++cursor) {
    value = value * 10u + digit;
  }
  return value;
}

// [blanks] ["-"] digits: a decimal number, wrapping modulo 2^32. Without a
// digit it gives NO_NUMBER and leaves the cursor untouched (blanks and "-" too);
// otherwise the cursor ends on the first character behind the digits.
inline std::int32_t read_number(const char*& cursor) {
  const char* at = cursor;
  while (is_blank(*at)) ++at;
  const bool negative = *at == '-';
  if (negative) ++at;
  if (!is_digit(*at)) return NO_NUMBER;
  const std::uint32_t value = read_digits(at);
  cursor = at;
  return static_cast<std::int32_t>(negative ? 0u - value : value);
}

}  // namespace kvmc

// The MML tokenizer: cuts a channel line's text into tokens, one per call.
// It knows only the syntax; what a token means is the generator's business.
#pragma once

#include <cstdint>

#include "source/source_line.hpp"

namespace kvmc {

enum class TokenStatus : std::int16_t {
  TOKEN_END = 0,         // ";" or the end of the text
  TOKEN_ERROR = 1,       // malformed text or a missing required number
  TOKEN_QUOTE = 2,       // "
  TOKEN_NOTE = 3,        // A-G R W L ^ with accidentals, length, dots
  TOKEN_SINGLE = 4,      // < > { } ( ) * ! | `
  TOKEN_VALUE = 5,       // K O Q T; P S V \ with optional ~; @ with optional N A P
  TOKEN_PAIR = 6,        // @S n,m
  TOKEN_AMPERSAND = 7,   // &
  TOKEN_UNDERSCORE = 8,  // _
  TOKEN_OPEN = 9,        // [ with an optional count
  TOKEN_CLOSE = 10,      // ]
  TOKEN_SLASH = 11,      // /
};

// Length kinds of a TOKEN_NOTE.
inline constexpr std::int16_t LENGTH_NONE = 0;
inline constexpr std::int16_t LENGTH_NUMBER = 1;  // a length number: 192 / n ticks
inline constexpr std::int16_t LENGTH_TICKS = 2;   // "%" n: n ticks

// Character codes a token carries in `modifier`.
inline constexpr std::int16_t MODIFIER_TILDE = 0x7E;  // "~" behind P, S, V or "\"
inline constexpr std::int16_t MODIFIER_PAIR = 0x53;   // "@S"

struct Token {
  TokenStatus status = TokenStatus::TOKEN_END;
  std::uint16_t command = 0;  // the upper-case first character (statuses 3 to 6)
  std::int16_t modifier = 0;  // note: accidental count; value, pair: a character code
  std::int16_t number = 0;    // note: length or ticks; value: number; pair: first; open: count
  std::int16_t dots = 0;      // note: dot count; pair: second number
  std::int16_t length_kind = LENGTH_NONE;
};

// Reads the token at line.cursor into `token` and returns its status. The
// cursor moves on every return, errors included; numbers keep their low 16 bits.
TokenStatus next_token(Token& token, SourceLine& line);

}  // namespace kvmc

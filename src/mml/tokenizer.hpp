// The MML tokenizer: cuts a channel line's text into tokens, one per call.
// It knows only the syntax; what a token means is the generator's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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

// How a TOKEN_NOTE gives its length.
enum class LengthKind : std::int16_t {
  NONE = 0,    // no length written
  NUMBER = 1,  // a length number n: 192 / n ticks
  TICKS = 2,   // "%" n: n ticks
};

// The character a TOKEN_VALUE or TOKEN_PAIR carries behind its command
// letter, as its character code.
enum class Modifier : std::uint16_t {
  NONE = 0,
  TILDE = 0x7E,  // "~" behind P, S, V or "\"
  N = 0x4E,      // "@N"
  A = 0x41,      // "@A"
  P = 0x50,      // "@P"
  S = 0x53,      // "@S", the pair
};
// The tokenizer stores the letter behind "@" as it reads it.
static_assert(Modifier::N == Modifier{'N'} && Modifier::A == Modifier{'A'} &&
              Modifier::P == Modifier{'P'} && Modifier::S == Modifier{'S'});

// Why a token is TOKEN_ERROR, as the tokenizer found it.
enum class TokenError : std::uint8_t {
  NONE = 0,
  BEGINS_NOTHING,      // the character begins no token
  NUMBER_MISSING,      // a command without its required number
  TICKS_MISSING,       // "%" behind a note-class letter without a number
  PAIR_INCOMPLETE,     // "@S" without its two numbers and the "," between
  READS_AS_NO_NUMBER,  // a required number written as NO_NUMBER itself
};

// Each call of next_token fills the fields its status carries and leaves the
// others 0; `command` alone keeps what an earlier token left in it for
// statuses other than 3 to 6.
struct Token {
  TokenStatus status = TokenStatus::TOKEN_END;
  std::uint16_t command = 0;           // the upper-case first character (statuses 3 to 6)
  Modifier modifier = Modifier::NONE;  // value, pair
  std::int16_t accidentals = 0;        // note: +1 for each "#" or "+", -1 for each "-"
  std::int16_t number = 0;         // note: length or ticks; value: number; pair: first; open: count
  std::int16_t dots = 0;           // note: dot count
  std::int16_t second_number = 0;  // pair: the number behind the ","
  LengthKind length_kind = LengthKind::NONE;
  // The number that `number` keeps the low 16 bits of, whole as it was read
  // (modulo 2^32): for a note's length, a value and a pair's first number.
  std::int32_t number_as_read = 0;
  // Set only when the status is TOKEN_ERROR: why.
  TokenError error = TokenError::NONE;
};

// The most tokens channel text can hold, without reading them: one for each
// byte in front of the first ";" or NUL that may begin a token, and one for
// a byte that begins none (an error, which ends the text's tokens).
std::size_t tokens_at_most(std::string_view text);

// Reads the token at line.cursor into `token` and returns its status. The
// cursor moves on every return, errors included; numbers keep their low 16
// bits, and `number_as_read` the whole of the one in `number`.
TokenStatus next_token(Token& token, SourceLine& line);

}  // namespace kvmc

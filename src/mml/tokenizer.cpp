// next_token: one switch on the token's first character, each case handing
// the rest of the token to a small reader.
#include "mml/tokenizer.hpp"

#include "driver/wrap.hpp"

namespace kvmc {

namespace {

using enum TokenStatus;

// Takes a number that must be there; false when it is not (or reads as NO_NUMBER).
bool take_required(const char*& cursor, std::int16_t& into) {
  const std::int32_t value = read_number(cursor);
  if (value == NO_NUMBER) return false;
  into = to_int16(value);
  return true;
}

// Accidentals: ("#" | "+" | "-")*, each "#" or "+" counting +1 and "-" counting -1.
// Returns the first character behind them.
int read_accidentals(const char*& cursor, int c, Token& token) {
  while (c == '#' || c == '+' || c == '-') {
    token.modifier = to_int16(token.modifier + (c == '-' ? -1 : 1));
    c = skip_blanks(cursor);
  }
  return c;
}

// Length, right behind the accidentals: digits, or "%" and a required number.
// Returns the first character behind it, or -1 for "%" without a number.
int read_length(const char*& cursor, int c, Token& token) {
  if (is_digit(c)) {
    token.length_kind = LENGTH_NUMBER;
    unread_char(cursor);
    token.number = to_int16(read_number(cursor));  // a digit is there: never NO_NUMBER
    return skip_blanks(cursor);
  }
  if (c == '%') {
    if (!take_required(cursor, token.number)) return -1;
    token.length_kind = LENGTH_TICKS;
    return skip_blanks(cursor);
  }
  return c;
}

// Dots: "."*. Returns the first character behind them.
int read_dots(const char*& cursor, int c, Token& token) {
  while (c == '.') {
    token.dots = to_int16(token.dots + 1);
    c = skip_blanks(cursor);
  }
  return c;
}

// Note class: letter accidentals [length] dots.
TokenStatus read_note(const char*& cursor, Token& token) {
  int c = read_accidentals(cursor, skip_blanks(cursor), token);
  c = read_length(cursor, c, token);
  if (c < 0) return TOKEN_ERROR;
  read_dots(cursor, c, token);
  unread_char(cursor);  // the character behind the token begins the next one
  return TOKEN_NOTE;
}

// P, S, V, "\": ["~"] number.
TokenStatus read_tilde_value(const char*& cursor, Token& token) {
  if (skip_blanks(cursor) == '~') {
    token.modifier = MODIFIER_TILDE;
  } else {
    unread_char(cursor);
  }
  return take_required(cursor, token.number) ? TOKEN_VALUE : TOKEN_ERROR;
}

// "@": "S" number "," number | ("N" | "A" | "P") number | number.
TokenStatus read_at(const char*& cursor, Token& token) {
  const int d = skip_blanks(cursor);
  if (d == 'S') {
    token.modifier = MODIFIER_PAIR;
    if (!take_required(cursor, token.number)) return TOKEN_ERROR;
    if (skip_blanks(cursor) != ',') return TOKEN_ERROR;
    return take_required(cursor, token.dots) ? TOKEN_PAIR : TOKEN_ERROR;
  }
  if (d == 'N' || d == 'A' || d == 'P') {
    token.modifier = static_cast<std::int16_t>(d);
  } else {
    unread_char(cursor);
  }
  return take_required(cursor, token.number) ? TOKEN_VALUE : TOKEN_ERROR;
}

// "[": [count], 2 when none is written.
TokenStatus read_open(const char*& cursor, Token& token) {
  constexpr std::int16_t DEFAULT_REPEAT_COUNT = 2;
  const std::int32_t count = read_number(cursor);
  token.number = count == NO_NUMBER ? DEFAULT_REPEAT_COUNT : to_int16(count);
  return TOKEN_OPEN;
}

TokenStatus scan_token(const char*& cursor, Token& token) {
  const int c = skip_blanks(cursor);
  switch (c) {
    case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G':
    case 'R': case 'W': case 'L': case '^':
      token.command = static_cast<std::uint16_t>(c);
      return read_note(cursor, token);
    case '<': case '>': case '{': case '}': case '(': case ')':
    case '*': case '!': case '|': case '`':
      token.command = static_cast<std::uint16_t>(c);
      return TOKEN_SINGLE;
    case 'K': case 'O': case 'Q': case 'T':
      token.command = static_cast<std::uint16_t>(c);
      return take_required(cursor, token.number) ? TOKEN_VALUE : TOKEN_ERROR;
    case 'P': case 'S': case 'V': case '\\':
      token.command = static_cast<std::uint16_t>(c);
      return read_tilde_value(cursor, token);
    case '@':
      token.command = static_cast<std::uint16_t>(c);
      return read_at(cursor, token);
    case '[': return read_open(cursor, token);
    case '&': return TOKEN_AMPERSAND;
    case '_': return TOKEN_UNDERSCORE;
    case ']': return TOKEN_CLOSE;
    case '/': return TOKEN_SLASH;
    case '"': return TOKEN_QUOTE;
    case ';': case '\0': return TOKEN_END;
    default: return TOKEN_ERROR;  // begins no token
  }
}

}  // namespace

TokenStatus next_token(Token& token, SourceLine& line) {
  token.modifier = 0;
  token.number = 0;
  token.dots = 0;
  token.length_kind = LENGTH_NONE;
  const char* cursor = line.cursor;
  token.status = scan_token(cursor, token);
  line.cursor = cursor;
  return token.status;
}

}  // namespace kvmc

// next_token: one switch on what the token's first character begins, each
// case handing the rest of the token to a small reader.
#include "mml/tokenizer.hpp"

#include <array>

#include "support/narrow.hpp"

namespace kvmc {

namespace {

using enum TokenStatus;

// What a character begins where a token should begin.
enum class Begins : std::uint8_t {
  NOTHING,      // status 1
  END,          // ";" or the terminating NUL
  NOTE,         // A-G R W L ^
  SINGLE,       // < > { } ( ) * ! | `
  VALUE,        // K O Q T
  TILDE_VALUE,  // P S V backslash
  AT,           // @
  OPEN,         // [
  CLOSE,        // ]
  SLASH,        // /
  AMPERSAND,    // &
  UNDERSCORE,   // _
  QUOTE,        // "
};

// Indexed by the character as written, either case: the dispatch waits on
// one table load, not two.
constexpr std::array<Begins, 256> BEGINS = [] {
  std::array<Begins, 256> table{};  // NOTHING for every other byte
  const auto mark = [&](std::string_view characters, Begins what) {
    for (char c : characters) {
      table[static_cast<unsigned char>(c)] = what;
      if (c >= 'A' && c <= 'Z') table[static_cast<unsigned char>(c - 'A' + 'a')] = what;
    }
  };
  table[0] = Begins::END;
  mark(";", Begins::END);
  mark("ABCDEFGRWL^", Begins::NOTE);
  mark("<>{}()*!|`", Begins::SINGLE);
  mark("KOQT", Begins::VALUE);
  mark("PSV\\", Begins::TILDE_VALUE);
  mark("@", Begins::AT);
  mark("[", Begins::OPEN);
  mark("]", Begins::CLOSE);
  mark("/", Begins::SLASH);
  mark("&", Begins::AMPERSAND);
  mark("_", Begins::UNDERSCORE);
  mark("\"", Begins::QUOTE);
  return table;
}();

// Takes a number that must be there into `number`, whole into `number_as_read`;
// false when it is not there (or reads as NO_NUMBER), with the reason in
// `error` as `missing` or READS_AS_NO_NUMBER (read_number moved on over it).
bool take_required(const char*& cursor, Token& token, TokenError missing) {
  const char* const before = cursor;
  const std::int32_t value = read_number(cursor);
  if (value == NO_NUMBER) {
    token.error = cursor == before ? missing : TokenError::READS_AS_NO_NUMBER;
    return false;
  }
  token.number_as_read = value;
  token.number = to_int16(value);
  return true;
}

// Accidentals: ("#" | "+" | "-")*, each "#" or "+" counting +1 and "-" counting -1.
// Returns the first character behind them.
int read_accidentals(const char*& cursor, int c, Token& token) {
  while (c == '#' || c == '+' || c == '-') {
    token.accidentals = to_int16(token.accidentals + (c == '-' ? -1 : 1));
    c = skip_blanks_raw(cursor);
  }
  return c;
}

// Length, right behind the accidentals: digits, or "%" and a required number.
// Returns the first character behind it, or -1 for "%" without a number.
int read_length(const char*& cursor, int c, Token& token) {
  if (is_digit(c)) {
    token.length_kind = LengthKind::NUMBER;
    unread_char(cursor);
    // Never NO_NUMBER: "C1000000" is 16960.
    token.number_as_read = static_cast<std::int32_t>(read_digits(cursor));
    token.number = to_int16(token.number_as_read);
    return skip_blanks_raw(cursor);
  }
  if (c == '%') {
    if (!take_required(cursor, token, TokenError::TICKS_MISSING)) return -1;
    token.length_kind = LengthKind::TICKS;
    return skip_blanks_raw(cursor);
  }
  return c;
}

// Dots: "."*. Returns the first character behind them.
int read_dots(const char*& cursor, int c, Token& token) {
  while (c == '.') {
    token.dots = to_int16(token.dots + 1);
    c = skip_blanks_raw(cursor);
  }
  return c;
}

// Note class: letter accidentals [length] dots.
TokenStatus read_note(const char*& cursor, Token& token) {
  int c = read_accidentals(cursor, skip_blanks_raw(cursor), token);
  c = read_length(cursor, c, token);
  if (c < 0) return TOKEN_ERROR;
  read_dots(cursor, c, token);
  unread_char(cursor);  // the character behind the token begins the next one
  return TOKEN_NOTE;
}

// P, S, V, "\": ["~"] number.
TokenStatus read_tilde_value(const char*& cursor, Token& token) {
  if (skip_blanks_raw(cursor) == '~') {
    token.modifier = Modifier::TILDE;
  } else {
    unread_char(cursor);
  }
  return take_required(cursor, token, TokenError::NUMBER_MISSING) ? TOKEN_VALUE : TOKEN_ERROR;
}

// "@": "S" number "," number | ("N" | "A" | "P") number | number.
TokenStatus read_at(const char*& cursor, Token& token) {
  const int d = skip_blanks(cursor);
  if (d == 'S') {
    token.modifier = Modifier::S;
    if (!take_required(cursor, token, TokenError::PAIR_INCOMPLETE)) return TOKEN_ERROR;
    if (skip_blanks(cursor) != ',') {
      token.error = TokenError::PAIR_INCOMPLETE;
      return TOKEN_ERROR;
    }
    const char* const before = cursor;
    const std::int32_t second = read_number(cursor);
    if (second == NO_NUMBER) {
      token.error = cursor == before ? TokenError::PAIR_INCOMPLETE : TokenError::READS_AS_NO_NUMBER;
      return TOKEN_ERROR;
    }
    token.second_number = to_int16(second);
    return TOKEN_PAIR;
  }
  if (d == 'N' || d == 'A' || d == 'P') {
    token.modifier = static_cast<Modifier>(d);
  } else {
    unread_char(cursor);
  }
  return take_required(cursor, token, TokenError::NUMBER_MISSING) ? TOKEN_VALUE : TOKEN_ERROR;
}

// "[": [count], 2 when none is written.
TokenStatus read_open(const char*& cursor, Token& token) {
  constexpr std::int16_t DEFAULT_REPEAT_COUNT = 2;
  const std::int32_t count = read_number(cursor);
  token.number = count == NO_NUMBER ? DEFAULT_REPEAT_COUNT : to_int16(count);
  return TOKEN_OPEN;
}

TokenStatus scan_token(const char*& cursor, Token& token) {
  const unsigned char raw = skip_blanks_raw(cursor);
  const int c = UPPER_CASE[raw];
  switch (BEGINS[raw]) {
    case Begins::NOTE:
      token.command = static_cast<std::uint16_t>(c);
      return read_note(cursor, token);
    case Begins::SINGLE: token.command = static_cast<std::uint16_t>(c); return TOKEN_SINGLE;
    case Begins::VALUE:
      token.command = static_cast<std::uint16_t>(c);
      return take_required(cursor, token, TokenError::NUMBER_MISSING) ? TOKEN_VALUE : TOKEN_ERROR;
    case Begins::TILDE_VALUE:
      token.command = static_cast<std::uint16_t>(c);
      return read_tilde_value(cursor, token);
    case Begins::AT: token.command = static_cast<std::uint16_t>(c); return read_at(cursor, token);
    case Begins::OPEN: return read_open(cursor, token);
    case Begins::CLOSE: return TOKEN_CLOSE;
    case Begins::SLASH: return TOKEN_SLASH;
    case Begins::AMPERSAND: return TOKEN_AMPERSAND;
    case Begins::UNDERSCORE: return TOKEN_UNDERSCORE;
    case Begins::QUOTE: return TOKEN_QUOTE;
    case Begins::END: return TOKEN_END;
    case Begins::NOTHING: break;
  }
  token.error = TokenError::BEGINS_NOTHING;
  return TOKEN_ERROR;
}

}  // namespace

std::size_t tokens_at_most(std::string_view text) {
  std::size_t count = 1;  // a byte that begins nothing
  for (const char c : text) {
    const Begins begins = BEGINS[static_cast<unsigned char>(c)];
    if (begins == Begins::END) break;
    if (begins != Begins::NOTHING) ++count;
  }
  return count;
}

TokenStatus next_token(Token& token, SourceLine& line) {
  // The fields behind `command` lie side by side: two wide stores clear them.
  token.modifier = Modifier::NONE;
  token.accidentals = 0;
  token.number = 0;
  token.dots = 0;
  token.second_number = 0;
  token.length_kind = LengthKind::NONE;
  token.number_as_read = 0;
  const char* cursor = line.cursor;
  token.status = scan_token(cursor, token);
  line.cursor = cursor;
  return token.status;
}

}  // namespace kvmc

// A finite automaton over the characters of a channel line. Each character
// is first sorted into a class; the state then moves by one look-up in a
// table small enough to stay in the fastest cache. A second table marks the
// characters at which a new token begins: the last of them is where the
// pass gives the line back to the token-by-token path.
#include "mml/silent_tokens.hpp"

#include <array>
#include <cstddef>
#include <string_view>

#include "support/byte_scan.hpp"

namespace kvmc {

namespace {

enum Class : std::uint8_t {
  OTHER,         // begins no silent token: NUL, ";", notes, commands with effect...
  BLANK,         // space, tab, newline
  ZERO,          // 0
  OCTAVE_DIGIT,  // 1 to 8
  NINE,          // 9
  MINUS,         // -
  SHARP,         // # and +
  DOT,           // .
  COMMA,         // ,
  TILDE,         // ~
  PERCENT,       // %
  LETTER_K,
  LETTER_O,
  LETTER_P,
  LETTER_S,
  LETTER_N_OR_A,
  AT_SIGN,  // @
  CARET,    // ^
  SINGLE,   // " & { } ( ) * ! | `
  CLASS_COUNT
};

constexpr std::array<std::uint8_t, 256> CLASSES = [] {
  std::array<std::uint8_t, 256> table{};
  const auto mark = [&](std::string_view characters, Class what) {
    for (char c : characters) table[static_cast<unsigned char>(c)] = what;
  };
  mark(" \t\n", BLANK);
  mark("0", ZERO);
  mark("12345678", OCTAVE_DIGIT);
  mark("9", NINE);
  mark("-", MINUS);
  mark("#+", SHARP);
  mark(".", DOT);
  mark(",", COMMA);
  mark("~", TILDE);
  mark("%", PERCENT);
  mark("Kk", LETTER_K);
  mark("Oo", LETTER_O);
  mark("Pp", LETTER_P);
  mark("Ss", LETTER_S);
  mark("NnAa", LETTER_N_OR_A);
  mark("@", AT_SIGN);
  mark("^", CARET);
  mark("\"&{}()*!|`", SINGLE);
  return table;
}();

constexpr std::array<Class, 3> DIGITS = {ZERO, OCTAVE_DIGIT, NINE};

// Six digits stay below 1000000, the value that reads as "no number".
constexpr int MAX_NUMBER_DIGITS = 6;
// Four digits cannot wrap to a 16-bit length of 0.
constexpr int MAX_LENGTH_DIGITS = 4;

enum State : std::uint8_t {
  START,          // between tokens
  NUMBER,         // a required number: blanks, an optional "-", digits
  NUMBER_SIGN,    // behind its "-": a digit must follow
  NUMBER_DIGITS,  // NUMBER_DIGITS + k: k + 1 digits read
  TILDE_NUMBER = NUMBER_DIGITS + MAX_NUMBER_DIGITS,  // behind P: an optional "~", a number
  AT,                                                // behind "@"
  PAIR_FIRST,                                        // behind "@S": the first number
  PAIR_SIGN,
  PAIR_DIGITS,  // PAIR_DIGITS + k: k + 1 digits of the first number read
  PAIR_COMMA = PAIR_DIGITS + MAX_NUMBER_DIGITS,  // blanks, then ","
  TIE,                                           // behind "^": accidentals, then a length or dots
  TIE_ZERO,                                      // TIE_ZERO + k: k + 1 zeros of the length read
  TIE_LENGTH = TIE_ZERO + MAX_LENGTH_DIGITS,     // TIE_LENGTH + k: k + 1 digits, not all 0
  TIE_DOTS = TIE_LENGTH + MAX_LENGTH_DIGITS,     // behind the length: dots and blanks
  OCTAVE,                                        // behind "O": blanks, then the digit
  OCTAVE_SET,                                    // behind the digit: no further digit may follow
  STOP,                                          // not for this pass
  STATE_COUNT
};

// What the character that a transition reads means.
enum Mark : std::uint8_t {
  INSIDE = 0,  // part of the current token
  BEGINS = 1,  // a token begins here: all before it is done
};

constexpr std::size_t TABLE_SIZE = std::size_t{STATE_COUNT} * std::size_t{CLASS_COUNT};

struct Automaton {
  std::array<std::uint16_t, TABLE_SIZE> next{};  // the next state's row start
  std::array<std::uint8_t, TABLE_SIZE> mark{};
};

constexpr std::size_t row_of(int state) {
  return static_cast<std::size_t>(state) * CLASS_COUNT;
}

constexpr Automaton build() {
  Automaton a;
  const auto go = [&](int from, Class c, int to, Mark mark = INSIDE) {
    a.next[row_of(from) + c] = static_cast<std::uint16_t>(row_of(to));
    a.mark[row_of(from) + c] = mark;
  };
  const auto digits = [&](int from, int to) {
    for (Class d : DIGITS) go(from, d, to);
  };
  for (int state = 0; state < STATE_COUNT; ++state) {
    for (int c = 0; c < CLASS_COUNT; ++c) go(state, static_cast<Class>(c), STOP);
  }

  // Between tokens every character begins one; those not listed stop the pass there.
  for (int c = 0; c < CLASS_COUNT; ++c) go(START, static_cast<Class>(c), STOP, BEGINS);
  go(START, BLANK, START, BEGINS);
  go(START, SINGLE, START, BEGINS);
  go(START, LETTER_K, NUMBER, BEGINS);
  go(START, LETTER_P, TILDE_NUMBER, BEGINS);
  go(START, AT_SIGN, AT, BEGINS);
  go(START, CARET, TIE, BEGINS);
  go(START, LETTER_O, OCTAVE, BEGINS);
  // The character behind a complete token is read as between tokens.
  const auto ends_token = [&](int from, Class c) {
    a.next[row_of(from) + c] = a.next[row_of(START) + c];
    a.mark[row_of(from) + c] = BEGINS;
  };
  const auto ends_on_all = [&](int from) {
    for (int c = 0; c < CLASS_COUNT; ++c) ends_token(from, static_cast<Class>(c));
  };
  // [blanks] ["-"] digit: the start of a required number.
  const auto number_start = [&](int from, int sign, int first_digit) {
    go(from, BLANK, from);
    go(from, MINUS, sign);
    digits(from, first_digit);
    digits(sign, first_digit);
  };

  number_start(NUMBER, NUMBER_SIGN, NUMBER_DIGITS);
  for (int k = 0; k < MAX_NUMBER_DIGITS; ++k) {
    ends_on_all(NUMBER_DIGITS + k);
    digits(NUMBER_DIGITS + k, k + 1 < MAX_NUMBER_DIGITS ? NUMBER_DIGITS + k + 1 : STOP);
  }
  number_start(TILDE_NUMBER, NUMBER_SIGN, NUMBER_DIGITS);
  go(TILDE_NUMBER, TILDE, NUMBER);
  number_start(AT, NUMBER_SIGN, NUMBER_DIGITS);
  go(AT, LETTER_N_OR_A, NUMBER);
  go(AT, LETTER_P, NUMBER);
  go(AT, LETTER_S, PAIR_FIRST);

  number_start(PAIR_FIRST, PAIR_SIGN, PAIR_DIGITS);
  for (int k = 0; k < MAX_NUMBER_DIGITS; ++k) {
    digits(PAIR_DIGITS + k, k + 1 < MAX_NUMBER_DIGITS ? PAIR_DIGITS + k + 1 : STOP);
    go(PAIR_DIGITS + k, BLANK, PAIR_COMMA);
    go(PAIR_DIGITS + k, COMMA, NUMBER);
  }
  go(PAIR_COMMA, BLANK, PAIR_COMMA);
  go(PAIR_COMMA, COMMA, NUMBER);

  // "^": accidentals, then a length that is not 0, then dots; "%" ticks stop the pass.
  const auto dots = [&](int from) {
    ends_on_all(from);
    go(from, BLANK, TIE_DOTS);
    go(from, DOT, TIE_DOTS);
  };
  dots(TIE);
  go(TIE, BLANK, TIE);
  go(TIE, SHARP, TIE);
  go(TIE, MINUS, TIE);
  go(TIE, PERCENT, STOP);
  go(TIE, ZERO, TIE_ZERO);
  go(TIE, OCTAVE_DIGIT, TIE_LENGTH);
  go(TIE, NINE, TIE_LENGTH);
  for (int k = 0; k < MAX_LENGTH_DIGITS; ++k) {
    const bool more = k + 1 < MAX_LENGTH_DIGITS;
    // Behind zeros only, anything but a digit makes the length 0: left alone.
    go(TIE_ZERO + k, ZERO, more ? TIE_ZERO + k + 1 : STOP);
    go(TIE_ZERO + k, OCTAVE_DIGIT, more ? TIE_LENGTH + k + 1 : STOP);
    go(TIE_ZERO + k, NINE, more ? TIE_LENGTH + k + 1 : STOP);
    dots(TIE_LENGTH + k);
    digits(TIE_LENGTH + k, more ? TIE_LENGTH + k + 1 : STOP);
  }
  dots(TIE_DOTS);

  // "O" and one digit 1 to 8; the octave changes once the token is complete.
  go(OCTAVE, BLANK, OCTAVE);
  go(OCTAVE, OCTAVE_DIGIT, OCTAVE_SET);
  ends_on_all(OCTAVE_SET);
  digits(OCTAVE_SET, STOP);
  return a;
}

constexpr Automaton AUTOMATON = build();

constexpr int state_of_row(std::size_t row) {
  return static_cast<int>(row / CLASS_COUNT);
}

// The same automaton two characters at a time, which halves the chain of
// dependent look-ups: the state after both, by the classes of the pair. A
// pair in which either step stops leads to STOP; the single steps then find
// where.
constexpr std::size_t PAIR_ROW = std::size_t{CLASS_COUNT} * std::size_t{CLASS_COUNT};

struct PairAutomaton {
  std::array<std::uint16_t, std::size_t{STATE_COUNT} * PAIR_ROW> next{};  // the next pair row
  std::array<std::uint16_t, 256> first{};  // a character's class as the first of a pair
};

constexpr PairAutomaton build_pairs() {
  PairAutomaton p;
  for (int c = 0; c < 256; ++c) {
    p.first[static_cast<std::size_t>(c)] =
        static_cast<std::uint16_t>(CLASSES[static_cast<std::size_t>(c)] * CLASS_COUNT);
  }
  for (int state = 0; state < STATE_COUNT; ++state) {
    for (std::size_t first = 0; first < CLASS_COUNT; ++first) {
      const int middle = state_of_row(AUTOMATON.next[row_of(state) + first]);
      for (std::size_t second = 0; second < CLASS_COUNT; ++second) {
        const int after =
            middle == STOP ? STOP : state_of_row(AUTOMATON.next[row_of(middle) + second]);
        p.next[static_cast<std::size_t>(state) * PAIR_ROW + first * CLASS_COUNT + second] =
            static_cast<std::uint16_t>(static_cast<std::size_t>(after) * PAIR_ROW);
      }
    }
  }
  return p;
}

constexpr PairAutomaton PAIRS = build_pairs();

// The octave the last "O" before `end` sets, or `octave` when none stands
// there. Among the silent tokens only "O" has the letter O, and every token
// before `end` is complete.
std::int16_t octave_before(const char* begin, const char* end, std::int16_t octave) {
  const char* letter = find_last_letter_o(begin, end);
  if (letter == nullptr) return octave;
  const char* digit = letter + 1;
  while (CLASSES[static_cast<unsigned char>(*digit)] == BLANK) ++digit;
  return static_cast<std::int16_t>(*digit - '0');
}

// The start of the token that the pass from `begin` stopped in at `stop`:
// the last character before it at which a token began. Read again only when
// the pass stopped inside a token, which is rare.
const char* start_of_stopped_token(const char* begin, const char* stop) {
  const char* token_start = begin;
  std::size_t row = row_of(START);
  for (const char* at = begin; at != stop; ++at) {
    const std::size_t entry = row + CLASSES[static_cast<unsigned char>(*at)];
    if (AUTOMATON.mark[entry] != INSIDE) token_start = at;
    row = AUTOMATON.next[entry];
  }
  return token_start;
}

}  // namespace

const char* skip_silent_tokens(const char* cursor, std::int16_t& octave) {
  const char* const begin = cursor;
  // One look-up per pair of characters and no branch on the text but the
  // loop's exits: the CPU never has to guess. The second character of a
  // pair is read only when the first is not the closing NUL.
  std::size_t pair_row = 0;  // START's
  for (;;) {
    const auto first = static_cast<unsigned char>(cursor[0]);
    if (first == 0) break;
    const auto second = static_cast<unsigned char>(cursor[1]);
    const std::size_t next = PAIRS.next[pair_row + PAIRS.first[first] + CLASSES[second]];
    if (next == static_cast<std::size_t>(STOP) * PAIR_ROW) break;
    pair_row = next;
    cursor += 2;
  }
  std::size_t row = row_of(static_cast<int>(pair_row / PAIR_ROW));
  std::size_t entry = 0;
  for (;; ++cursor) {
    entry = row + CLASSES[static_cast<unsigned char>(*cursor)];
    row = AUTOMATON.next[entry];
    if (row == row_of(STOP)) break;
  }
  const char* token_start =
      AUTOMATON.mark[entry] != INSIDE ? cursor : start_of_stopped_token(begin, cursor);
  if (token_start != begin) octave = octave_before(begin, token_start, octave);
  return token_start;
}

}  // namespace kvmc

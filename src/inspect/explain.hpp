// Why a compile error arose, said as a note behind the error's fixed message:
// what was read and what is wanted, from the facts the compiler handed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "mml/tokenizer.hpp"
#include "source/song_model.hpp"
#include "support/messages.hpp"

namespace kvmc {

// Every cause a note names; each has one text, in the table of explain.cpp.
enum class Cause : std::uint8_t {
  BEGINS_NOTHING,        // a printable character that begins no token
  BYTE_BEGINS_NOTHING,   // any other byte that begins no token
  NUMBER_MISSING,        // a command without its number
  TICKS_MISSING,         // "%" without its ticks
  PAIR_INCOMPLETE,       // "@S" without two numbers and a ","
  READS_AS_NO_NUMBER,    // a required number written as 1000000
  LENGTH_ZERO,           // the length number 0
  L_WITHOUT_LENGTH,      // "L" with neither length nor dots
  L_RANGE,               // "L" of a negative length, or one above a byte
  OCTAVE_RANGE,          // "O" outside the octaves
  OCTAVE_BELOW,          // "<" below the lowest octave
  OCTAVE_ABOVE,          // ">" above the highest octave
  REPEAT,                // "[", "]" or "/"
  UNDERSCORE,            // "_"
  CODE_TOO_LONG,         // a line's event code passes the code area
  END_MARKER_TOO_LONG,   // the end marker passes it
  TOO_MANY_DEFINITIONS,  // a table's 256th entry
  LAST = TOO_MANY_DEFINITIONS,
};

// The token an error stands at, as the tokenizer read it.
struct FailedTokenFacts {
  Token token;
  std::string text;       // its bytes on its line
  GeneratorState before;  // the generator's state before it
  std::int16_t duration = 0;
};

// What is known of one error.
struct ErrorFacts {
  Message message = Message::INVALID_MML;
  std::optional<FailedTokenFacts> token;  // when a token failed
  std::size_t channel = 0;                // "Channel code too long": the channel,
  std::size_t needs = 0;                  // the bytes it needs there,
  bool at_close = false;                  // and whether the end marker passes the area
  char table = 'W';                       // "Too many definitions": "W", "A" or "P"
};

// The note's cause, or nothing for a message no source gives.
std::optional<Cause> cause_of(const ErrorFacts& facts);

// The note for `facts`, or an empty text when there is none.
std::string explain(const ErrorFacts& facts);

}  // namespace kvmc

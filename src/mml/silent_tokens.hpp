// The fast pass of the code generator: passes over runs of tokens that
// compile to no event code, so that long stretches of such MML cost a table
// step per character instead of a token-by-token dispatch.
#pragma once

#include <cstdint>

namespace kvmc {

// Returns the start of the first token at or behind `cursor` that is not one
// of the silent tokens below, written in a form whose outcome is plain: no
// event code and no error. Every token before the returned position is such
// a token, and `octave` has been set by the last "O" among them, so compiling
// from there gives exactly what compiling from `cursor` gives.
//
// Silent tokens: " & { } ( ) * ! | `, K and P (with or without "~") with a
// number of at most six digits, "@" with an optional N, A or P and such a
// number, "@S" with two such numbers, "^" with accidentals, dots and a
// length of at most four digits that is not 0 (no "%" ticks), and "O" with a
// single digit 1 to 8. Blanks may stand between their parts as anywhere.
// Everything else, and every doubt, is left to the token-by-token path.
const char* skip_silent_tokens(const char* cursor, std::int16_t& octave);

}  // namespace kvmc

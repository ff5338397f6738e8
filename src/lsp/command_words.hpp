// What the editor calls each command and line head: hover says it with the
// token's own numbers ("volume 12"), completion with the operand's name
// ("volume n"), so both tell a command by the same words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kvmc::lsp {

inline constexpr std::string_view COMPILES_TO_NOTHING = "compiles to nothing";

// "note c+", "rest", "W event": a note-class letter (upper case, not L or ^)
// with its accidentals.
std::string note_words(char letter, std::int64_t accidentals);

// "default length 48 ticks from here on"
std::string default_length_words(std::string_view length);

// "tie", or with the length it was written with, "tie: its length, 48 ticks,
// is checked and dropped".
std::string tie_words(std::string_view length = {});

// "octave 5", "tempo 120", "volume n": a value command (upper case: K O Q T
// P S V, backslash, "@") with its number; COMPILES_TO_NOTHING for those that
// write no code.
std::string value_words(char command, std::string_view number);

// "octave down", "octave up" for "<" and ">"; COMPILES_TO_NOTHING for the
// other single marks.
std::string step_words(char mark);

// "a line of channel 2"
std::string channel_line_words(std::size_t channel);

// "A table, entry number 7": a definition line of the table "W", "A" or "P".
std::string definition_words(char table, std::string_view number);

}  // namespace kvmc::lsp

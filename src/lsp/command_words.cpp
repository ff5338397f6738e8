// The words of each command, spelled once: note names come from
// songfile/words.hpp like every other tool's.
#include "lsp/command_words.hpp"

#include "songfile/words.hpp"

namespace kvmc::lsp {

// Builds the phrases that name each command. The number of a value command or table line comes in
// as text, so "12" and the placeholder "n" pass through the same wording unchanged.
std::string note_words(char letter, std::int64_t accidentals) {
  if (letter == 'R') return "rest";
  if (letter == 'W') return "W event";
  return "note " + words::written_note(letter, accidentals);
}

std::string default_length_words(std::string_view length) {
  return "default length " + std::string(length) + " from here on";
}

std::string tie_words(std::string_view length) {
  if (length.empty()) return "tie";
  return "tie: its length, " + std::string(length) + ", is checked and dropped";
}

std::string value_words(char command, std::string_view number) {
  const auto named = [&](std::string_view name) {
    return std::string(name) + " " + std::string(number);
  };
  // Letters match in upper case only: 'O' with "5" gives "octave 5", while 'o' would fall through
  // to the default, which drops the number.
  switch (command) {
    case 'O': return named("octave");
    case 'T': return named("tempo");
    case 'Q': return named("quantize");
    case 'V': return named("volume");
    case 'S': return named("S command");
    case '\\': return named("backslash command");
    default: return std::string(COMPILES_TO_NOTHING);  // K, P and "@"
  }
}

std::string step_words(char mark) {
  if (mark == '<') return "octave down";
  if (mark == '>') return "octave up";
  return std::string(COMPILES_TO_NOTHING);
}

std::string channel_line_words(std::size_t channel) {
  return "a line of channel " + std::to_string(channel);
}

// The table letter becomes a one-character string first, so that + joins text: 'W' and "n" give "W
// table, entry number n".
std::string definition_words(char table, std::string_view number) {
  return std::string(1, table) + " table, entry number " + std::string(number);
}

}  // namespace kvmc::lsp

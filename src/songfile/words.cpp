// The tools' words: hex, counted nouns, note names and the table of
// shortest length spellings.
#include "songfile/words.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace kvmc::words {

namespace {

constexpr std::string_view HEX_DIGITS = "0123456789ABCDEF";
constexpr std::int64_t MOST_ACCIDENTALS_SPELLED = 3;

// Past 4 dots a length is longer than any "%" spelling, so more gain nothing.
constexpr std::int16_t MOST_DOTS = 4;

constexpr bool is_vowel(char c) {
  return std::string_view("aeiou").find(lower(c)) != std::string_view::npos;
}

// Every length a note can be written with, in the order of preference on a
// tie, and the first shortest for each tick count.
class LengthSpellings {
 public:
  LengthSpellings() {
    note_values(true);
    for (std::int16_t ticks = 0; ticks <= static_cast<std::int16_t>(event::LONGEST_LENGTH);
         ++ticks) {
      offer("%" + std::to_string(ticks), ticks);
    }
    note_values(false);
  }

  std::string_view of(std::int64_t ticks) const {
    return spellings_[static_cast<std::size_t>(
        std::clamp<std::int64_t>(ticks, 0, event::LONGEST_LENGTH))];
  }

 private:
  // The length numbers that divide a whole note, or the others: beyond a
  // whole note a number is 0 ticks, which "%0" spells shorter.
  void note_values(bool dividing) {
    for (std::int16_t number = 1; number <= event::WHOLE_NOTE_TICKS; ++number) {
      if ((event::WHOLE_NOTE_TICKS % number == 0) != dividing) continue;
      for (std::int16_t dots = 0; dots <= MOST_DOTS; ++dots) {
        offer(std::to_string(number) + std::string(static_cast<std::size_t>(dots), '.'),
              event::dotted_ticks(event::note_value_ticks(number), dots));
      }
    }
  }

  void offer(std::string spelling, std::int64_t ticks) {
    if (ticks < 0 || ticks > event::LONGEST_LENGTH) return;
    std::string& best = spellings_[static_cast<std::size_t>(ticks)];
    if (best.empty() || spelling.size() < best.size()) best = std::move(spelling);
  }

  std::vector<std::string> spellings_ = std::vector<std::string>(event::LONGEST_LENGTH + 1);
};

}  // namespace

std::string hex_byte(std::uint8_t byte) {
  return {HEX_DIGITS[byte >> 4U], HEX_DIGITS[byte & 0xFU]};
}

std::string hex_bytes(std::span<const std::uint8_t> bytes, std::size_t most) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && i < most; ++i) {
    if (!text.empty()) text += ' ';
    text += hex_byte(bytes[i]);
  }
  if (bytes.size() > most) text += " ..";
  return text;
}

namespace {

// `noun` appended to `text`, in the plural.
void append_plural(std::string& text, std::string_view noun) {
  text += noun;
  if (noun.size() >= 2 && noun.back() == 'y' && !is_vowel(noun[noun.size() - 2])) {
    text.back() = 'i';
    text += "es";
  } else if (noun.ends_with('s') || noun.ends_with('x') || noun.ends_with("ch") ||
             noun.ends_with("sh")) {
    text += "es";
  } else {
    text += 's';
  }
}

std::string counted(std::string text, bool singular, std::string_view noun) {
  text += ' ';
  if (singular) {
    text += noun;
  } else {
    append_plural(text, noun);
  }
  return text;
}

}  // namespace

std::string plural(std::string_view noun) {
  std::string text;
  append_plural(text, noun);
  return text;
}

// A count written as text is singular when it is the whole number 1, and
// nothing more ("1.5" is not).
std::string counted(std::string_view count, std::string_view noun) {
  return counted(std::string(count), count == "1", noun);
}

std::string counted(std::int64_t count, std::string_view noun) {
  return counted(std::to_string(count), is_singular(count), noun);
}

std::string counted(std::int64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(is_singular(count) ? one : many);
}

std::string code_name(std::uint8_t code) {
  return "o" + std::to_string(octave_of_code(code)) + " " + std::string(semitone_of_code(code));
}

std::string written_note(char letter, std::int64_t accidentals) {
  std::string name(1, lower(letter));
  const std::int64_t count = std::abs(accidentals);
  if (count > MOST_ACCIDENTALS_SPELLED) {
    return name + " " + (accidentals > 0 ? "+" : "") + std::to_string(accidentals);
  }
  return name + std::string(static_cast<std::size_t>(count), accidentals > 0 ? '+' : '-');
}

std::string_view length_spelling(std::int64_t ticks) {
  static const LengthSpellings SPELLINGS;
  return SPELLINGS.of(ticks);
}

}  // namespace kvmc::words

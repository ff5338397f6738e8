// The tools' words for the player's facts: note names, length spellings,
// ranges, hex bytes and counted nouns. Every human spelling of an event,
// a code or a range is made here, from the constants of the event forms,
// so a tool that names a note or a range cannot disagree with another.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "songfile/events.hpp"

namespace kvmc::words {

// A short text made at compile time, for ranges and templates built from
// the constants.
class Text {
 public:
  static constexpr std::size_t CAPACITY = 96;

  constexpr Text() = default;
  constexpr explicit Text(std::string_view text) { *this += text; }

  constexpr Text& operator+=(std::string_view text) {
    for (const char c : text) {
      if (size_ < CAPACITY) chars_[size_++] = c;
    }
    return *this;
  }
  constexpr Text& operator+=(std::int64_t number) {
    // Counted modulo 2^64, so the lowest number has its magnitude too.
    auto magnitude = static_cast<std::uint64_t>(number);
    if (number < 0) {
      *this += "-";
      magnitude = std::uint64_t{0} - magnitude;
    }
    std::uint64_t place = 1;
    while (magnitude / place >= 10) place *= 10;
    for (; place > 0; place /= 10) *this += std::string_view(&DIGITS[magnitude / place % 10], 1);
    return *this;
  }
  template <class Part>
  constexpr Text operator+(const Part& part) const {
    Text joined = *this;
    joined += part;
    return joined;
  }
  constexpr Text operator+(const Text& part) const { return *this + part.view(); }
  constexpr Text operator+(const char* part) const { return *this + std::string_view(part); }

  constexpr std::string_view view() const { return {chars_.data(), size_}; }
  constexpr operator std::string_view() const { return view(); }  // NOLINT
  constexpr bool fits() const { return size_ < CAPACITY; }        // nothing was cut

 private:
  static constexpr std::string_view DIGITS = "0123456789";
  std::array<char, CAPACITY> chars_{};
  std::size_t size_ = 0;
};

// Lower case of an ASCII letter; any other byte as it is.
constexpr char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// "C0": a byte in two upper-case hex digits.
std::string hex_byte(std::uint8_t byte);
// "C0 78 00": the bytes, one blank between; past the first `most`, " ..".
std::string hex_bytes(std::span<const std::uint8_t> bytes, std::size_t most = SIZE_MAX);

// Whether a count takes the singular: only 1 does ("0 ticks", "1.5 bars").
constexpr bool is_singular(std::int64_t count) {
  return count == 1;
}

// "1 tick", "0 ticks", "2 entries": a count with its noun, in the plural
// but for a singular count. A count already written as text ("1.5") is
// taken as it is.
std::string counted(std::int64_t count, std::string_view noun);
std::string counted(std::string_view count, std::string_view noun);
// "1 note is", "3 notes are": a count with what follows it for one and for
// many, where more than the noun agrees.
std::string counted(std::int64_t count, std::string_view one, std::string_view many);
// "ticks", "entries", "boxes": the plural of an English noun.
std::string plural(std::string_view noun);

// The semitones of an octave as MML writes them, from c, and as keys are
// named, from C.
inline constexpr std::array<std::string_view, event::SEMITONES_PER_OCTAVE> SEMITONE_NAMES = {
    "c", "c+", "d", "d+", "e", "f", "f+", "g", "g+", "a", "a+", "b"};
inline constexpr std::array<std::string_view, event::SEMITONES_PER_OCTAVE> KEY_NAMES = {
    "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// The octave and the semitone a note code stands for, code 0 being c of the lowest octave.
constexpr std::int64_t octave_of_code(std::int64_t code) {
  return code / event::SEMITONES_PER_OCTAVE + event::LOWEST_OCTAVE;
}
constexpr std::string_view semitone_of_code(std::int64_t code) {
  return SEMITONE_NAMES[static_cast<std::size_t>(code % event::SEMITONES_PER_OCTAVE)];
}

// "o4 c", "o5 f+": a note code as a source writes it, octave first (a digit
// behind the letter would read as a length).
std::string code_name(std::uint8_t code);

// "c+", "e--", "r", "c +5": a note, rest or W letter with its accidentals as
// written, in lower case; more than three accidentals are told as a number.
std::string written_note(char letter, std::int64_t accidentals);

// "4", "8.", "96", "%7": the shortest length that a note reads back as
// exactly `ticks` ticks, 0 to the longest length (others are clamped). On a
// tie a note value that divides a whole note wins (with its dots), then "%"
// and the ticks, then any other note value.
std::string_view length_spelling(std::int64_t ticks);

// The ranges the event forms give their operands, as the tools print them.
constexpr Text range_text(std::int64_t lowest, std::int64_t highest) {
  return Text() + lowest + ".." + highest;
}
inline constexpr Text VOLUME_RANGE = range_text(0, event::HIGHEST_VOLUME);      // "0..20"
inline constexpr Text QUANTIZE_RANGE = range_text(0, event::HIGHEST_QUANTIZE);  // "0..8"
inline constexpr Text OCTAVE_RANGE = range_text(event::LOWEST_OCTAVE, event::HIGHEST_OCTAVE);
// "0..255 ticks": what L stores in its one byte.
inline constexpr Text DEFAULT_LENGTH_RANGE = range_text(0, event::MAX_DEFAULT_LENGTH) + " ticks";
// "16 bits": what a T, S or backslash number is kept to.
inline constexpr Text OPERAND_BITS =
    Text() + static_cast<std::int64_t>(std::numeric_limits<std::uint16_t>::digits) + " bits";
// "c1..b8 (0..95)"
inline constexpr Text NOTE_RANGE = Text(semitone_of_code(0)) + octave_of_code(0) + ".." +
                                   semitone_of_code(event::HIGHEST_NOTE_CODE) +
                                   octave_of_code(event::HIGHEST_NOTE_CODE) + " (" +
                                   range_text(0, event::HIGHEST_NOTE_CODE) + ")";
// "12 bits": what the length form holds.
inline constexpr Text LENGTH_BITS =
    Text() + static_cast<std::int64_t>(std::bit_width(event::LONGEST_LENGTH)) + " bits";

}  // namespace kvmc::words

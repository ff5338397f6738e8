// The channel event code: one table of the event forms, by first byte. The
// generator takes the bytes it writes from it, and the decoder the way it
// reads them. A channel's code is events back to back, closed by END_MARKER;
// 16-bit operands are little-endian.
//
//   00..01 rest, 02..03 W, 04..BF note, the code in bits 1..7:
//     2*code          of the default length
//     2*code+1 LEN    lasting LEN = 0x00..0xEF ticks
//     2*code+1 HI LO  lasting (HI - 0xF0) * 256 + LO ticks, HI = 0xF0..0xFF
//   C0 lo hi  T          C1 len    L (new default length)
//   C2+n      Q n        CB+n      V n
//   E0 lo hi  backslash  E2 lo hi  S
//   FF        end of the channel
//   E1, E3..FE  no event has them: one byte of unknown meaning
//
// The bytes are read as the player reads them, by the first byte alone: C of
// octave 1 (code 0) is written like a rest, a note code above 95 reads as a
// command, and a Q or V operand out of its range reads as another event.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "support/narrow.hpp"

namespace kvmc {

namespace event {

enum class Kind : std::uint8_t {
  REST,
  W,
  NOTE,
  TEMPO,
  DEFAULT_LENGTH,
  QUANTIZE,
  VOLUME,
  BACKSLASH,
  S_COMMAND,
  END,
  UNKNOWN,
};

// What follows an event's first byte.
enum class Follows : std::uint8_t {
  NOTHING,
  LENGTH_IF_ODD,     // a length form when the with-length bit is set
  WORD,              // a 16-bit operand
  BYTE,              // a one-byte operand
  OPERAND_IN_FIRST,  // nothing; the operand is the first byte less the form's first
};

struct Form {
  std::uint8_t first;  // the first bytes this form takes, both ends included
  std::uint8_t last;
  Kind kind;
  Follows follows;
  std::string_view name;  // for displays
};

// Every first byte, in rising order.
inline constexpr std::array<Form, 12> FORMS = {{
    {0x00, 0x01, Kind::REST, Follows::LENGTH_IF_ODD, "rest"},
    {0x02, 0x03, Kind::W, Follows::LENGTH_IF_ODD, "W"},
    {0x04, 0xBF, Kind::NOTE, Follows::LENGTH_IF_ODD, "note"},
    {0xC0, 0xC0, Kind::TEMPO, Follows::WORD, "T"},
    {0xC1, 0xC1, Kind::DEFAULT_LENGTH, Follows::BYTE, "L"},
    {0xC2, 0xCA, Kind::QUANTIZE, Follows::OPERAND_IN_FIRST, "Q"},  // n 0..8
    {0xCB, 0xDF, Kind::VOLUME, Follows::OPERAND_IN_FIRST, "V"},    // n 0..20
    {0xE0, 0xE0, Kind::BACKSLASH, Follows::WORD, "\\"},
    {0xE1, 0xE1, Kind::UNKNOWN, Follows::NOTHING, "unknown"},
    {0xE2, 0xE2, Kind::S_COMMAND, Follows::WORD, "S"},
    {0xE3, 0xFE, Kind::UNKNOWN, Follows::NOTHING, "unknown"},
    {0xFF, 0xFF, Kind::END, Follows::NOTHING, "end"},
}};

// The form a first byte begins.
constexpr const Form& form_of(std::uint8_t first) {
  for (const Form& form : FORMS) {
    if (first <= form.last) return form;
  }
  return FORMS.back();  // not reached: the forms end at FF
}

// The one form of a kind other than UNKNOWN.
constexpr const Form& form_for(Kind kind) {
  for (const Form& form : FORMS) {
    if (form.kind == kind) return form;
  }
  return FORMS.back();  // not reached: every kind has a form
}

constexpr bool forms_cover_every_byte_once() {
  if (FORMS.front().first != 0x00 || FORMS.back().last != 0xFF) return false;
  for (std::size_t i = 0; i < FORMS.size(); ++i) {
    if (FORMS[i].first > FORMS[i].last) return false;
    if (i > 0 && FORMS[i].first != FORMS[i - 1].last + 1) return false;
  }
  return true;
}
static_assert(forms_cover_every_byte_once(), "the forms cover 00..FF in order, without overlap");

constexpr bool one_form_per_kind() {
  for (const Form& form : FORMS) {
    if (form.kind == Kind::UNKNOWN) continue;
    int count = 0;
    for (const Form& other : FORMS) count += other.kind == form.kind ? 1 : 0;
    if (count != 1) return false;
  }
  return true;
}
static_assert(one_form_per_kind(), "every kind but UNKNOWN has one range of first bytes");

inline constexpr std::int16_t WHOLE_NOTE_TICKS = 192;
inline constexpr std::int16_t NO_LENGTH = -1;  // any negative duration: no length bytes

// A note, rest or W event's first byte holds the code in bits 1..7 and the
// with-length bit in bit 0; a note's code is 12 * octave + semitone + accidentals - 12.
inline constexpr std::uint8_t WITH_LENGTH_BIT = 0x01;
inline constexpr std::int16_t REST_CODE = form_for(Kind::REST).first / 2;
inline constexpr std::int16_t W_CODE = form_for(Kind::W).first / 2;
inline constexpr std::int16_t SEMITONES_PER_OCTAVE = 12;

constexpr bool codes_keep_both_bytes_in_one_form() {
  return std::all_of(FORMS.begin(), FORMS.end(), [](const Form& form) {
    return form.follows != Follows::LENGTH_IF_ODD ||
           ((form.first & WITH_LENGTH_BIT) == 0 && (form.last & WITH_LENGTH_BIT) != 0);
  });
}
static_assert(codes_keep_both_bytes_in_one_form(),
              "a code's bytes with and without length bytes read as the same kind");

inline constexpr std::uint8_t TEMPO = form_for(Kind::TEMPO).first;                    // "T"
inline constexpr std::uint8_t DEFAULT_LENGTH = form_for(Kind::DEFAULT_LENGTH).first;  // "L"
inline constexpr std::uint8_t QUANTIZE_BASE = form_for(Kind::QUANTIZE).first;  // "Q" n: base + n
inline constexpr std::uint8_t VOLUME_BASE = form_for(Kind::VOLUME).first;      // "V" n: base + n
inline constexpr std::uint8_t BACKSLASH = form_for(Kind::BACKSLASH).first;     // "\"
inline constexpr std::uint8_t S_COMMAND = form_for(Kind::S_COMMAND).first;     // "S"
inline constexpr std::uint8_t END_MARKER = form_for(Kind::END).first;  // closes every channel

// The length form: a first length byte below LONG_LENGTH_FLAG is the length
// itself; from the flag on it holds bits 8..11 and a second byte bits 0..7.
inline constexpr std::uint8_t LONG_LENGTH_FLAG = 0xF0;
inline constexpr std::int16_t LONG_LENGTH_FROM = 240;  // durations from here take two bytes
inline constexpr std::uint16_t LONGEST_LENGTH = 4095;  // 12 bits
static_assert(LONG_LENGTH_FROM == LONG_LENGTH_FLAG, "one-byte lengths stop where the flag begins");
static_assert((LONG_LENGTH_FLAG | (LONGEST_LENGTH >> 8)) == 0xFF &&
                  (LONG_LENGTH_FLAG & (LONGEST_LENGTH >> 8)) == 0,
              "bits 8..11 of a length fill the flag byte's low bits");

inline constexpr std::int16_t MAX_DEFAULT_LENGTH = 255;  // "L" stores its ticks in one byte
inline constexpr std::int16_t LOWEST_OCTAVE = 1;
inline constexpr std::int16_t HIGHEST_OCTAVE = 8;

// The ranges the forms give their operands: what a first byte can say.
// A Q or V written outside them makes another event's first byte, and a
// note code above the highest is read as a command.
inline constexpr std::int16_t HIGHEST_QUANTIZE =
    form_for(Kind::QUANTIZE).last - form_for(Kind::QUANTIZE).first;  // 8
inline constexpr std::int16_t HIGHEST_VOLUME =
    form_for(Kind::VOLUME).last - form_for(Kind::VOLUME).first;                   // 20
inline constexpr std::int16_t HIGHEST_NOTE_CODE = form_for(Kind::NOTE).last / 2;  // b of octave 8
inline constexpr std::int32_t LENGTH_FORM_TICKS = LONGEST_LENGTH + 1;  // lengths wrap modulo this
static_assert(HIGHEST_NOTE_CODE == SEMITONES_PER_OCTAVE * HIGHEST_OCTAVE + SEMITONES_PER_OCTAVE -
                                       1 - SEMITONES_PER_OCTAVE,
              "the highest note code is b of the highest octave");

// What the player holds before a channel's first event says otherwise.
inline constexpr std::int16_t INITIAL_DEFAULT_LENGTH = WHOLE_NOTE_TICKS / 4;  // a quarter
inline constexpr std::int16_t INITIAL_VOLUME = HIGHEST_VOLUME;
inline constexpr std::int16_t INITIAL_QUANTIZE = HIGHEST_QUANTIZE;  // the whole length sounds

// The ticks of a length number n (a 1/n note), truncated toward zero, for
// n other than 0.
constexpr std::int16_t note_value_ticks(std::int16_t number) {
  return to_int16(WHOLE_NOTE_TICKS / number);
}

// A length of `base` ticks with `dots` dots: each dot adds the base halved
// once more (an arithmetic shift); past 15 places the shift leaves only the
// sign, and 16-bit sums wrap.
constexpr std::int16_t dotted_ticks(std::int16_t base, std::int16_t dots) {
  std::int16_t duration = base;
  for (int i = 1; i <= dots; ++i) {
    const int half = i < 16 ? base >> i : (base < 0 ? -1 : 0);
    duration = to_int16(duration + half);
  }
  return duration;
}

// A note, rest or W event's first byte. Codes keep their low 7 bits: the
// wrap is deliberate, as the player reads the byte.
constexpr std::uint8_t note_first_byte(std::int64_t code, bool with_length) {
  return low_byte(2 * code + (with_length ? WITH_LENGTH_BIT : 0));
}

// The length bytes of a duration of 0 ticks or more.
struct LengthForm {
  std::array<std::uint8_t, 2> bytes{};
  std::size_t size = 0;

  const std::uint8_t* begin() const { return bytes.data(); }
  const std::uint8_t* end() const { return bytes.data() + size; }
};

constexpr LengthForm encode_length(std::int16_t ticks) {
  if (ticks < LONG_LENGTH_FROM) return {{low_byte(ticks), 0}, 1};
  // Bits above bit 11 are lost under the flag: 4096 ticks and more wrap.
  return {{low_byte(LONG_LENGTH_FLAG | high_byte(ticks)), low_byte(ticks)}, 2};
}

}  // namespace event

// One event of a channel's code as the player reads it.
// The small members come first, packed: a timed walk holds one per event.
struct Event {
  event::Kind kind = event::Kind::UNKNOWN;
  std::uint8_t first = 0;  // the first byte
  std::uint8_t code = 0;   // rest, W, note: bits 1..7 of the first byte
  bool cut_off = false;    // the code ends inside the event: size counts the bytes there are,
                           // and length and operand stay unset
  std::optional<std::uint16_t> length;  // rest, W, note: ticks; none: the default length
  std::int16_t operand = 0;             // T, "\", S: the 16-bit value; L: the byte; Q, V: n
  std::uint8_t size = 0;                // in bytes, the first included: 1 to 3
  std::uint32_t offset = 0;             // of the first byte, within the code

  bool operator==(const Event&) const = default;
};

// The event whose first byte is code[at], `at` inside the code. Safe on any bytes.
Event decode_event(std::span<const std::uint8_t> code, std::size_t at);

// Every event of `code`, end markers included wherever they stand, back to
// back from its first byte to its last. Safe on any bytes.
std::vector<Event> decode_events(std::span<const std::uint8_t> code);
// How many there are, without decoding them.
std::size_t count_events(std::span<const std::uint8_t> code);

}  // namespace kvmc

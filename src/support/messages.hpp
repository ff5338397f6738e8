// Every message the compiler prints on failure, each whole and in one place.
// They are printed unchanged, so each ends in its own newline.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kvmc {

enum class Message : std::uint8_t {
  // Files and memory.
  CANT_OPEN_MML,
  CANT_READ_MML,
  CANT_OPEN_OUT,
  MEMORY_NOT_ENOUGH,
  FILE_WRITE_ERROR,
  // Definition lines: a W, A or P table holds at most 255 entries.
  TOO_MANY_DEFINITIONS,
  // Channel lines.
  INVALID_MML,
  LENGTH_ZERO,
  INVALID_L,
  INVALID_O,
  TOO_LOW_OCTAVE,
  TOO_HIGH_OCTAVE,
  NOT_SUPPORTED,
  UNKNOWN_STATUS,
  CODE_TOO_LONG,
  LAST = CODE_TOO_LONG,
};

namespace message {

struct Entry {
  Message id;
  std::string_view text;
};

// One row per message, in the order of the enumeration.
inline constexpr std::array ALL = {
    Entry{Message::CANT_OPEN_MML, "Can't open MML file\n"},
    Entry{Message::CANT_READ_MML, "Can't read MML file\n"},
    Entry{Message::CANT_OPEN_OUT, "Can't open out-file\n"},
    Entry{Message::MEMORY_NOT_ENOUGH, "@@@Memory not enough\n"},
    Entry{Message::FILE_WRITE_ERROR, "@@@File write error\n"},
    Entry{Message::TOO_MANY_DEFINITIONS, "Too many definitions\n"},
    Entry{Message::INVALID_MML, "Invalid MML\n"},
    Entry{Message::LENGTH_ZERO, "Can't use length 0\n"},
    Entry{Message::INVALID_L, "Invalid parameter(Ln)\n"},
    Entry{Message::INVALID_O, "Invalid parameter(On)\n"},
    Entry{Message::TOO_LOW_OCTAVE, "Too low octave\n"},
    Entry{Message::TOO_HIGH_OCTAVE, "Too high octave\n"},
    Entry{Message::NOT_SUPPORTED, "Not supported yet!\n"},
    Entry{Message::UNKNOWN_STATUS, "Internal error (Unknown status)\n"},
    Entry{Message::CODE_TOO_LONG, "Channel code too long\n"},
};

constexpr bool rows_follow_the_enumeration() {
  for (std::size_t i = 0; i < ALL.size(); ++i) {
    if (static_cast<std::size_t>(ALL[i].id) != i) return false;
  }
  return ALL.size() == static_cast<std::size_t>(Message::LAST) + 1;
}
static_assert(rows_follow_the_enumeration(), "one row per message, in order");

}  // namespace message

// The fixed text of a message, its newline included.
constexpr std::string_view text_of(Message id) {
  return message::ALL[static_cast<std::size_t>(id)].text;
}

// Whether `text` is one of the fixed messages, exactly.
constexpr bool is_message_text(std::string_view text) {
  return std::any_of(message::ALL.begin(), message::ALL.end(),
                     [&](const message::Entry& entry) { return entry.text == text; });
}

}  // namespace kvmc

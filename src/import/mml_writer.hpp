// Writing an arrangement as MML text: lengths in their shortest spelling,
// an L chosen per line where it shortens the line, octave steps or O,
// whichever is shorter, lines of about 80 columns that each end in a comment
// naming the bar they begin in, and each channel's event code counted
// against the space the player gives it.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "import/import.hpp"

namespace kvmc::import {

inline constexpr std::size_t LINE_WIDTH = 80;  // columns a line keeps to, where a token allows

// The first channel whose event code passes the code area, and where.
struct Overflow {
  std::size_t channel = 0;
  std::int64_t bar = 0;   // of the file
  std::int64_t tick = 0;  // of the song
  std::size_t bytes = 0;  // the channel needs, end marker included
};

struct Written {
  std::string mml;  // empty after an overflow
  std::optional<Overflow> overflow;
  std::vector<std::string> warnings;
  std::array<std::size_t, CHANNEL_COUNT> code_bytes{};  // end marker included; 0: absent
};

// The first line of every source write_mml makes begins so, the MIDI file's
// name and a quote following: "; imported from the MIDI file 'tune.mid'".
inline constexpr std::string_view IMPORTED_MARK = "; imported from the MIDI file '";

Written write_mml(const Arrangement& arrangement, const ImportOptions& options);

// Whether `text` begins with the line write_mml puts first, so that a later
// import may replace it: a source edited by hand is the musician's own.
bool written_by_import(std::span<const std::uint8_t> text);

}  // namespace kvmc::import

// Writing an arrangement as MML text: lengths in their shortest spelling,
// an L chosen per line where it shortens the line, octave steps or O,
// whichever is shorter, lines of about 80 columns that each end in a comment
// naming the bar they begin in, and each channel's event code counted
// against the space the player gives it.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/import.hpp"

namespace kvmc::import {

inline constexpr std::size_t LINE_WIDTH = 80;  // columns a line keeps to, where a token allows

struct Written {
  std::string mml;                   // empty after an error
  std::optional<std::string> error;  // a channel whose code would not fit
  std::vector<std::string> warnings;
  std::array<std::size_t, CHANNEL_COUNT> code_bytes{};  // end marker included; 0: absent
};

Written write_mml(const Arrangement& arrangement, const ImportOptions& options);

}  // namespace kvmc::import

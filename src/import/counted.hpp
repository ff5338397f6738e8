// Counts in the import's words, "1 note", "3 notes", a verb that agrees, as
// the tools count; and spans of bars.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "songfile/words.hpp"

namespace kvmc::import {

inline std::string counted(std::size_t count, std::string_view one, std::string_view many) {
  return words::counted(static_cast<std::int64_t>(count), one, many);
}

// "bar 7" or "bars 7-9".
inline std::string bar_span(std::int64_t first, std::int64_t last) {
  return first == last ? "bar " + std::to_string(first)
                       : "bars " + std::to_string(first) + "-" + std::to_string(last);
}

}  // namespace kvmc::import

// The text of source lines as the compiler saw them (carriage returns
// dropped, the input ended at Ctrl-Z), for showing a line under a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kvmc {

// The text of each line numbered in `wanted` (from 1, in rising order), in
// that order and without its newline; a number past the end of the source,
// or 0, gets an empty text.
std::vector<std::string> source_lines(std::span<const std::uint8_t> source,
                                      std::span<const std::size_t> wanted);

}  // namespace kvmc

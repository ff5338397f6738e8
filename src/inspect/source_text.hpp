// The text of source lines as the compiler saw them (carriage returns
// dropped, the input ended at Ctrl-Z), for showing a line under a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>

namespace kvmc {

// The lines numbered in `wanted` (from 1), each without its newline; a
// number past the end of the source has no entry.
std::map<std::size_t, std::string> source_lines(std::span<const std::uint8_t> source,
                                                const std::set<std::size_t>& wanted);

}  // namespace kvmc

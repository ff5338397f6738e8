// Checks that bytes form a well-made song file as this compiler writes it:
// the invariants that the layout and the writer promise. Safe on any input.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "songfile/format.hpp"

namespace kvmc {

// Nothing when every invariant holds; otherwise the first broken one, with
// the file offset where it shows. A file that passes is exactly what
// write_song makes of decode_song_file's layout of it.
std::optional<FormatProblem> check_song_file(std::span<const std::uint8_t> file);

}  // namespace kvmc

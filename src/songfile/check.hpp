// Checks that bytes form a well-made song file as this compiler writes it:
// the invariants that the layout and the writer promise. Safe on any input.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kvmc {

// Nothing when every invariant holds; otherwise what the first broken one is.
std::optional<std::string> check_song_file(std::span<const std::uint8_t> file);

}  // namespace kvmc

// The song a subcommand shows or plays, read from a file: a song file as it
// is, or an MML source compiled in memory first.
#pragma once

#include <optional>
#include <string>

#include "report/song_input.hpp"
#include "support/text_out.hpp"

namespace kvmc::tool {

// Reads `file` and makes its song; nothing, once the reason is printed to `err`.
std::optional<SongInput> load_song(const std::string& file, TextOut& err);

}  // namespace kvmc::tool

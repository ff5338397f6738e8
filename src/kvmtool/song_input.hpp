// The song a subcommand shows or plays: a song file as it is, or an MML
// source compiled in memory first, with where each event came from.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "inspect/annotated.hpp"

namespace kvmc::tool {

struct SongInput {
  std::vector<std::uint8_t> song;    // passes the song file check
  std::optional<SourceMap> origins;  // for a source: where its events came from
};

// Reads `file`: one whose first bytes are "ZTKV" is a song file, and must pass
// the song file check; one with a NUL byte is neither (text never holds one);
// anything else is an MML source. Nothing, once the reason is printed to `err`.
std::optional<SongInput> load_song(const std::string& file, std::ostream& err);

// Prints a source's diagnostics as kvmtool check does, or only its errors.
void print_diagnostics(const std::string& file, std::span<const std::uint8_t> source,
                       const std::vector<Diagnostic>& diagnostics, std::ostream& err,
                       bool errors_only);

}  // namespace kvmc::tool

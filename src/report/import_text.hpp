// A MIDI file's bytes imported for a tool: the MML source and what the import
// found, or the one line that says why there is no source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "import/import.hpp"

namespace kvmc {

struct ImportedSource {
  import::ImportResult result;  // its mml, warnings, largest shift, code bytes and counts
  // Why there is no source: "name: offset 0xE: what is wrong" for a file that
  // is not MIDI, "name: why; nothing written" for one that makes none.
  std::optional<std::string> problem;
};

// The import of `bytes`, the file `name` (named in the source's first comment
// and in the problem).
ImportedSource import_of(std::span<const std::uint8_t> bytes, const std::string& name,
                         import::ImportOptions options);

}  // namespace kvmc

// The song an input makes: a song file as it is, or an MML source compiled in
// memory first, with where each event came from; or why it makes none.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "inspect/annotated.hpp"

namespace kvmc {

struct SongInput {
  std::vector<std::uint8_t> song;    // passes the song file check
  std::optional<SourceMap> origins;  // for a source: where its events came from
};

// Why an input makes no song, as the text a tool shows for it.
struct InputProblem {
  bool compile_error = false;  // `text` is the source's errors, in the compilers' form
  std::string text;            // else "name: offset 0x28: what is wrong", no newline
};

// Bytes whose first are "ZTKV" are a song file, and must pass the song file
// check; bytes with a NUL are neither (text never holds one); anything else is
// an MML source. `name` names the input in the problem's text.
std::variant<SongInput, InputProblem> song_of(std::span<const std::uint8_t> bytes,
                                              const std::string& name);

// A source's diagnostics in the compilers' form, each with its source line and
// caret line, or only its errors.
std::string diagnostics_text(const std::string& file, std::span<const std::uint8_t> source,
                             const std::vector<Diagnostic>& diagnostics, bool errors_only);

}  // namespace kvmc

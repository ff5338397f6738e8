// Telling song files from sources, and the text when an input is neither.
#include "report/song_input.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "inspect/source_text.hpp"
#include "songfile/check.hpp"
#include "songfile/format.hpp"

namespace kvmc {

namespace {

// Sorts an input by its bytes and makes a song of it. song_of looks for the magic first, then for
// a NUL, and compiles what is left as a source, so this order decides which problem is reported.
// For a source with errors, diagnostics_text gathers the line numbers, fetches those lines in one
// call and appends each diagnostic with its line.
bool is_song_file(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= SONG_MAGIC.size() &&
         std::equal(SONG_MAGIC.begin(), SONG_MAGIC.end(), bytes.begin());
}

bool has_nul(std::span<const std::uint8_t> bytes) {
  return std::find(bytes.begin(), bytes.end(), std::uint8_t{0}) != bytes.end();
}

}  // namespace

std::string diagnostics_text(const std::string& file, std::span<const std::uint8_t> source,
                             const std::vector<Diagnostic>& diagnostics, bool errors_only) {
  const auto shown = [errors_only](const Diagnostic& diagnostic) {
    return !errors_only || diagnostic.severity == Severity::ERROR;
  };
  std::vector<std::size_t> wanted;
  wanted.reserve(diagnostics.size());
  for (const Diagnostic& diagnostic : diagnostics) {
    if (shown(diagnostic)) wanted.push_back(diagnostic.where.line);
  }
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  const std::vector<std::string> lines = source_lines(source, wanted);
  // Only for the line of a shown diagnostic; any other number would give a wrong line or an index
  // past the end.
  const auto line_of = [&](std::size_t number) -> const std::string& {
    return lines[static_cast<std::size_t>(std::lower_bound(wanted.begin(), wanted.end(), number) -
                                          wanted.begin())];
  };
  // Room for all of it, so the text is not copied as it grows: for each
  // diagnostic two places, its message and note, and its line twice (the
  // caret line under it); of a long line only a window is shown.
  constexpr std::size_t LINE_ROOM = 256;
  std::size_t room = 0;
  for (const Diagnostic& diagnostic : diagnostics) {
    if (!shown(diagnostic)) continue;
    room += 2 * file.size() + diagnostic.message.size() + diagnostic.note.size() + 96 +
            2 * std::min(line_of(diagnostic.where.line).size(), LINE_ROOM);
  }
  std::string text;
  // The room is an estimate; if it is too small, the string just grows.
  text.reserve(room);
  for (const Diagnostic& diagnostic : diagnostics) {
    if (shown(diagnostic)) append_text(text, diagnostic, file, line_of(diagnostic.where.line));
  }
  return text;
}

std::variant<SongInput, InputProblem> song_of(std::span<const std::uint8_t> bytes,
                                              const std::string& name) {
  if (is_song_file(bytes)) {
    if (const auto problem = check_song_file(bytes)) {
      std::array<char, 24> offset{};
      std::snprintf(offset.data(), offset.size(), "%zX", static_cast<std::size_t>(problem->offset));
      return InputProblem{false,
                          name + ": offset 0x" + offset.data() + ": " + std::string(problem->text)};
    }
    return SongInput{{bytes.begin(), bytes.end()}, std::nullopt};
  }
  // Song files have returned by now, so NULs in their binary fields never reach this test.
  if (has_nul(bytes)) {
    return InputProblem{
        false, name + ": offset 0x0: not a song file (no \"ZTKV\" magic) and not an MML source"};
  }
  AnnotatedSource report = annotate_source(bytes);
  // Warnings alone do not stop a song; they are dropped here, and the problem's text holds errors
  // only.
  if (report.has_error()) {
    return InputProblem{true, diagnostics_text(name, bytes, report.diagnostics, true)};
  }
  // Braces evaluate from left to right, so the song is already moved out when source_map() runs.
  return SongInput{std::move(report.song), report.source_map()};
}

}  // namespace kvmc

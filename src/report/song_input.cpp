// Telling song files from sources, and the text when an input is neither.
#include "report/song_input.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>

#include "inspect/source_text.hpp"
#include "songfile/check.hpp"
#include "songfile/format.hpp"

namespace kvmc {

namespace {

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
  std::set<std::size_t> wanted;
  for (const Diagnostic& diagnostic : diagnostics) wanted.insert(diagnostic.where.line);
  const auto lines = source_lines(source, wanted);
  std::string text;
  for (const Diagnostic& diagnostic : diagnostics) {
    if (errors_only && diagnostic.severity != Severity::ERROR) continue;
    const auto line = lines.find(diagnostic.where.line);
    append_text(text, diagnostic, file,
                line != lines.end() ? std::string_view(line->second) : std::string_view());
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
  if (has_nul(bytes)) {
    return InputProblem{
        false, name + ": offset 0x0: not a song file (no \"ZTKV\" magic) and not an MML source"};
  }
  AnnotatedSource report = annotate_source(bytes);
  if (report.has_error()) {
    return InputProblem{true, diagnostics_text(name, bytes, report.diagnostics, true)};
  }
  return SongInput{std::move(report.song), std::move(report.source_map)};
}

}  // namespace kvmc

// Telling song files from sources, and the messages when a file is neither.
#include "kvmtool/song_input.hpp"

#include <algorithm>
#include <ios>
#include <ostream>
#include <set>

#include "inspect/source_text.hpp"
#include "kvmtool/files.hpp"
#include "songfile/check.hpp"
#include "songfile/format.hpp"

namespace kvmc::tool {

namespace {

bool is_song_file(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= SONG_MAGIC.size() &&
         std::equal(SONG_MAGIC.begin(), SONG_MAGIC.end(), bytes.begin());
}

bool has_nul(std::span<const std::uint8_t> bytes) {
  return std::find(bytes.begin(), bytes.end(), std::uint8_t{0}) != bytes.end();
}

}  // namespace

void print_diagnostics(const std::string& file, std::span<const std::uint8_t> source,
                       const std::vector<Diagnostic>& diagnostics, std::ostream& err,
                       bool errors_only) {
  std::set<std::size_t> wanted;
  for (const Diagnostic& diagnostic : diagnostics) wanted.insert(diagnostic.where.line);
  const auto lines = source_lines(source, wanted);
  for (const Diagnostic& diagnostic : diagnostics) {
    if (errors_only && diagnostic.severity != Severity::ERROR) continue;
    const auto line = lines.find(diagnostic.where.line);
    err << render_text(diagnostic, file, line != lines.end() ? line->second : std::string());
  }
}

std::optional<SongInput> load_song(const std::string& file, std::ostream& err) {
  FileBytes input = read_whole_file(file);
  if (input.error) {
    err << "kvmtool: " << *input.error << "\n";
    return std::nullopt;
  }
  if (is_song_file(input.bytes)) {
    if (const auto problem = check_song_file(input.bytes)) {
      err << "kvmtool: " << file << ": offset 0x" << std::hex << std::uppercase << problem->offset
          << std::dec << ": " << problem->text << "\n";
      return std::nullopt;
    }
    return SongInput{std::move(input.bytes), std::nullopt};
  }
  if (has_nul(input.bytes)) {
    err << "kvmtool: " << file
        << ": offset 0x0: not a song file (no \"ZTKV\" magic) and not an MML source\n";
    return std::nullopt;
  }
  AnnotatedSource report = annotate_source(input.bytes);
  if (report.has_error()) {
    print_diagnostics(file, input.bytes, report.diagnostics, err, true);
    return std::nullopt;
  }
  return SongInput{std::move(report.song), std::move(report.source_map)};
}

}  // namespace kvmc::tool

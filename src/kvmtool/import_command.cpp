// kvmtool import: a Standard MIDI File read into notes, arranged for the four
// channels and written as an MML source. The source is written only when the
// whole import succeeded; warnings go to standard error, a summary to
// standard output.
#include <array>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "import/import.hpp"
#include "kvmtool/commands.hpp"
#include "kvmtool/files.hpp"
#include "kvmtool/kvmtool.hpp"
#include "report/import_text.hpp"
#include "songfile/words.hpp"
#include "source/song_model.hpp"
#include "support/text_out.hpp"

namespace kvmc::tool {

namespace {

std::string ticks_text(double ticks) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.3g", ticks);
  return text.data();
}

// The MML source of `options.input`, or nothing once the reason is printed.
// Warnings go to `err` (also after an error), and what the import found to `report`.
std::optional<std::string> render_import(const ImportCommandOptions& options,
                                         import::ImportResult& report, std::size_t& midi_notes,
                                         TextOut& err) {
  const FileBytes input = read_whole_file(options.input);
  if (input.error) {
    err << "kvmtool: " << *input.error << "\n";
    return std::nullopt;
  }
  ImportedSource imported = import_of(input.bytes, options.input, options.import);
  for (const std::string& warning : imported.result.warnings) {
    err << "kvmtool: " << options.input << ": warning: " << warning << "\n";
  }
  if (imported.problem) {
    err << "kvmtool: " << *imported.problem << "\n";
    return std::nullopt;
  }
  midi_notes = imported.midi_notes;
  report = std::move(imported.result);
  return std::move(report.mml);
}

}  // namespace

int run_import(const ImportCommandOptions& options, TextOut& out, TextOut& err) {
  import::ImportResult report;
  std::size_t midi_notes = 0;
  const int status = produce_output(
      {options.output, {options.input}, FileKind::MML_SOURCE, options.force},
      [&]() -> std::optional<std::vector<std::uint8_t>> {
        const std::optional<std::string> mml = render_import(options, report, midi_notes, err);
        if (!mml) return std::nullopt;
        return std::vector<std::uint8_t>(mml->begin(), mml->end());
      },
      err);
  if (status != EXIT_OK) return status;
  out << options.output << ": from " << options.input << ", "
      << words::counted(static_cast<std::int64_t>(midi_notes), "MIDI note") << " on a grid of "
      << words::counted(options.import.grid, "tick") << ", moved by at most "
      << ticks_text(report.largest_shift) << "\n";
  for (std::size_t channel = 0; channel < report.code_bytes.size(); ++channel) {
    if (report.code_bytes[channel] == 0) continue;
    out << "  channel " << channel << ": " << report.code_bytes[channel] << " of " << CODE_AREA_SIZE
        << " bytes\n";
  }
  return EXIT_OK;
}

}  // namespace kvmc::tool

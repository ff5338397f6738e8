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

#include "import/counted.hpp"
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
                                         import::ImportResult& report, TextOut& err) {
  const FileBytes input = read_whole_file(options.input);
  if (input.error) {
    err << "kvmtool: " << *input.error << "\n";
    return std::nullopt;
  }
  ImportedSource imported = import_of(input.bytes, options.input, options.import);
  print_warnings(err, options.input, imported.result.warnings);
  if (imported.problem) {
    err << "kvmtool: " << *imported.problem << "\n";
    return std::nullopt;
  }
  report = std::move(imported.result);
  return std::move(report.mml);
}

}  // namespace

int run_import(const ImportCommandOptions& options, TextOut& out, TextOut& err) {
  import::ImportResult report;
  const int status = produce_output(
      {options.output, {options.input}, FileKind::MML_SOURCE, options.force},
      [&]() -> std::optional<std::vector<std::uint8_t>> {
        const std::optional<std::string> mml = render_import(options, report, err);
        if (!mml) return std::nullopt;
        return std::vector<std::uint8_t>(mml->begin(), mml->end());
      },
      err);
  if (status != EXIT_OK) return status;
  const import::NoteCounts& counts = report.counts;
  out << options.output << ": from " << options.input << ", "
      << words::counted(static_cast<std::int64_t>(counts.read), "MIDI note") << ", " << counts.taken
      << " on the channels taken, " << counts.written << " written, on a grid of "
      << words::counted(options.import.grid, "tick") << ", moved by at most "
      << ticks_text(report.largest_shift) << "\n";
  std::string left_out;
  auto tell = [&](std::size_t count, const char* what) {
    if (count > 0) left_out += (left_out.empty() ? "" : ", ") + std::to_string(count) + " " + what;
  };
  tell(counts.drums, "on channel 10 (drums)");
  tell(counts.other_channels, "on other channels");
  tell(counts.zero_length, "of no length");
  tell(counts.beyond_voices, "beyond four voices");
  tell(counts.outside_bars, "outside the bars written");
  if (!left_out.empty()) out << "  left out: " << left_out << "\n";
  for (std::size_t channel = 0; channel < report.code_bytes.size(); ++channel) {
    if (report.code_bytes[channel] == 0) continue;
    out << "  channel " << channel << ": " << report.code_bytes[channel] << " of " << CODE_AREA_SIZE
        << " bytes\n";
  }
  return EXIT_OK;
}

}  // namespace kvmc::tool

// kvmtool check: each source compiled in memory; findings on standard error
// in the compilers' form, a summary on standard output, or all of it as one
// JSON document; with --fix, the sound mends made and shown as a diff.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <utility>

#include "inspect/fix.hpp"
#include "kvmtool/commands.hpp"
#include "kvmtool/files.hpp"
#include "kvmtool/kvmtool.hpp"
#include "report/check_json.hpp"
#include "report/song_input.hpp"
#include "songfile/events.hpp"
#include "songfile/words.hpp"
#include "source/song_model.hpp"
#include "support/text_out.hpp"

namespace kvmc::tool {

namespace {

void print_summary(TextOut& out, const std::string& file, const SongSummary& summary,
                   const Meter& meter) {
  out << file << ": "
      << words::counted(static_cast<std::int64_t>(summary.channels.size()), "channel")
      << "; entries W " << summary.w_entries << ", A " << summary.a_entries << ", P "
      << summary.p_entries << "\n";
  for (const ChannelSummary& channel : summary.channels) {
    out << "  channel " << channel.channel << ": " << channel.code_bytes << " of " << CODE_AREA_SIZE
        << " bytes, " << words::counted(static_cast<std::int64_t>(channel.notes), "note") << ", "
        << words::counted(static_cast<std::int64_t>(channel.rests), "rest") << ", "
        << words::counted(channel.ticks, "tick") << " = "
        << words::counted(decimal_text(channel.ticks, event::WHOLE_NOTE_TICKS), "whole note")
        << " = " << words::counted(decimal_text(channel.ticks, meter.ticks_per_bar()), "bar")
        << (meter.ticks_per_bar() == event::WHOLE_NOTE_TICKS ? "" : " of " + meter.text()) << "\n";
  }
}

// --fix: the preferred fixes of the warnings shown and of the errors made,
// the file written in its place, and the check of what was written. The
// diff goes to standard output, the check's findings to standard error.
bool fix_file(const std::string& file, std::span<const std::uint8_t> source,
              const CheckOptions& options, TextOut& out, TextOut& err) {
  const FixedSource fixed = fix_source(source, [&](const Diagnostic& diagnostic) {
    return diagnostic.finding == Finding::COMPILE_ERROR ||
           std::find(options.silenced.begin(), options.silenced.end(),
                     name_of(diagnostic.finding)) == options.silenced.end();
  });
  const auto bytes =
      std::span(reinterpret_cast<const std::uint8_t*>(fixed.text.data()), fixed.text.size());
  if (fixed.fixes > 0 && !options.dry_run) {
    if (const auto failure = write_whole_file(file, bytes)) {
      err << "kvmtool: " << *failure << "\n";
      return false;
    }
  }
  const std::string_view before(reinterpret_cast<const char*>(source.data()), source.size());
  out << unified_diff(before, fixed.text, file);
  const CheckedSource checked = check_with(bytes, options);
  err << diagnostics_text(file, bytes, checked.report.diagnostics, false);
  return checked.ok;
}

// One file; returns whether it passed.
bool check_file(const std::string& file, const CheckOptions& options, TextOut& out, TextOut& err,
                nlohmann::json& files) {
  const FileBytes input = read_whole_file(file);
  if (input.error) {
    if (options.json) {
      files.push_back({{"file", file}, {"ok", false}, {"io_error", *input.error}});
    } else {
      err << "kvmtool: " << *input.error << "\n";
    }
    return false;
  }
  if (options.fix) return fix_file(file, input.bytes, options, out, err);
  const CheckedSource checked = check_with(input.bytes, options);
  if (options.json) {
    files.push_back(checked_file_json(file, checked, options.meter));
    return checked.ok;
  }
  err << diagnostics_text(file, input.bytes, checked.report.diagnostics, false);
  if (checked.ok && checked.report.summary) {
    print_summary(out, file, *checked.report.summary, options.meter);
  }
  return checked.ok;
}

}  // namespace

int run_check(const CheckOptions& options, TextOut& out, TextOut& err) {
  // Made an array from the start, since a default json value is null and would print as such if
  // nothing were added.
  nlohmann::json files = nlohmann::json::array();
  bool all_ok = true;
  for (const std::string& file : options.files) {
    // check_file stands left of && so that it runs for each file. With the operands swapped, the
    // first failure would skip the files after it.
    all_ok = check_file(file, options, out, err, files) && all_ok;
  }
  // File names need not be UTF-8: such bytes are replaced, never a failure.
  if (options.json) {
    out << json_text(nlohmann::json{{"files", std::move(files)}}) << "\n";
  }
  return all_ok ? EXIT_OK : EXIT_FAILED;
}

}  // namespace kvmc::tool

// kvmtool check: each source compiled in memory; findings on standard error
// in the compilers' form, a summary on standard output, or all of it as one
// JSON document.
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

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
  nlohmann::json files = nlohmann::json::array();
  bool all_ok = true;
  for (const std::string& file : options.files) {
    all_ok = check_file(file, options, out, err, files) && all_ok;
  }
  // File names need not be UTF-8: such bytes are replaced, never a failure.
  if (options.json) {
    out << json_text(nlohmann::json{{"files", std::move(files)}}) << "\n";
  }
  return all_ok ? EXIT_OK : EXIT_FAILED;
}

}  // namespace kvmc::tool

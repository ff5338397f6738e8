// kvmtool check: each source compiled in memory; findings on standard error
// in the compilers' form, a summary on standard output, or all of it as one
// JSON document.
#include <algorithm>
#include <iomanip>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <string_view>

#include "inspect/check.hpp"
#include "kvmtool/commands.hpp"
#include "kvmtool/files.hpp"
#include "kvmtool/kvmtool.hpp"
#include "kvmtool/song_input.hpp"
#include "songfile/events.hpp"
#include "songfile/timeline.hpp"

namespace kvmc::tool {

namespace {

constexpr std::size_t CODE_AREA_BYTES = 1024;

// "8", "8.5", "0.625": ticks as so many of `per`, at most three decimals.
std::string how_many(std::int64_t ticks, std::int64_t per) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(3)
       << static_cast<double>(ticks) / static_cast<double>(per);
  std::string number = text.str();
  while (number.back() == '0') number.pop_back();
  if (number.back() == '.') number.pop_back();
  return number;
}

// "1 note", "2 notes".
std::string count(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

void print_summary(std::ostream& out, const std::string& file, const SongSummary& summary,
                   const Meter& meter) {
  out << file << ": " << count(summary.channels.size(), "channel", "channels") << "; entries W "
      << summary.w_entries << ", A " << summary.a_entries << ", P " << summary.p_entries << "\n";
  for (const ChannelSummary& channel : summary.channels) {
    out << "  channel " << channel.channel << ": " << channel.code_bytes << " of "
        << CODE_AREA_BYTES << " bytes, " << count(channel.notes, "note", "notes") << ", "
        << count(channel.rests, "rest", "rests") << ", " << channel.ticks
        << " ticks = " << how_many(channel.ticks, event::WHOLE_NOTE_TICKS)
        << " whole notes = " << how_many(channel.ticks, meter.ticks_per_bar()) << " bars"
        << (meter.ticks_per_bar() == event::WHOLE_NOTE_TICKS ? "" : " of " + meter.text()) << "\n";
  }
}

// The events of a channel that take time, as the player plays them, each
// with the place in the source that wrote it.
nlohmann::json events_json(const AnnotatedSource& annotated, std::size_t channel) {
  nlohmann::json events = nlohmann::json::array();
  const ChannelTimeline* timeline = annotated.timeline_of(channel);
  if (timeline == nullptr) return events;
  for (const TimedEvent& timed : timeline->played_events()) {
    if (!timed.takes_time()) continue;
    nlohmann::json entry = {{"tick", timed.tick},
                            {"ticks", timed.ticks},
                            {"kind", event::form_of(timed.event.first).name}};
    if (timed.sounds()) entry["code"] = timed.event.code;
    if (const auto where = annotated.origin_of(channel, timed.event.offset)) {
      entry["line"] = where->line;
      entry["column"] = where->column;
    }
    events.push_back(std::move(entry));
  }
  return events;
}

nlohmann::json summary_json(const AnnotatedSource& annotated, const Meter& meter) {
  const SongSummary& summary = *annotated.summary;
  nlohmann::json channels = nlohmann::json::array();
  for (const ChannelSummary& channel : summary.channels) {
    channels.push_back(
        {{"channel", channel.channel},
         {"code_bytes", channel.code_bytes},
         {"code_capacity", CODE_AREA_BYTES},
         {"notes", channel.notes},
         {"rests", channel.rests},
         {"ticks", channel.ticks},
         {"whole_notes",
          static_cast<double>(channel.ticks) / static_cast<double>(event::WHOLE_NOTE_TICKS)},
         {"bars", static_cast<double>(channel.ticks) / static_cast<double>(meter.ticks_per_bar())},
         {"events", events_json(annotated, channel.channel)}});
  }
  return {
      {"channels", channels},
      {"meter", meter.text()},
      {"entries", {{"W", summary.w_entries}, {"A", summary.a_entries}, {"P", summary.p_entries}}}};
}

nlohmann::json diagnostic_json(const Diagnostic& diagnostic) {
  nlohmann::json entry = {
      {"severity", diagnostic.severity == Severity::ERROR ? "error" : "warning"},
      {"code", name_of(diagnostic.finding)},
      {"message", diagnostic.message},
  };
  if (!diagnostic.note.empty()) entry["note"] = diagnostic.note;
  if (diagnostic.where.line != 0) {
    entry["line"] = diagnostic.where.line;
    entry["column"] = diagnostic.where.column;
    entry["length"] = diagnostic.length;
  }
  return entry;
}

bool named(const std::vector<std::string>& names, const Diagnostic& diagnostic) {
  return std::find(names.begin(), names.end(), name_of(diagnostic.finding)) != names.end();
}

// The diagnostics as the options show them: silenced warnings left out,
// warnings made errors, and the compile errors past --max-errors counted in
// one "N more errors not shown". kvmc's own error, the first, always shows.
std::vector<Diagnostic> as_shown(std::vector<Diagnostic> all, const CheckOptions& options) {
  std::vector<Diagnostic> shown;
  std::size_t errors = 0;
  for (Diagnostic& diagnostic : all) {
    const bool compile_error = diagnostic.finding == Finding::COMPILE_ERROR;
    if (!compile_error && named(options.silenced, diagnostic)) continue;
    if (!compile_error && (options.warnings_are_errors || named(options.as_errors, diagnostic))) {
      diagnostic.severity = Severity::ERROR;
    }
    if (compile_error && options.max_errors != 0 && ++errors > options.max_errors) continue;
    shown.push_back(std::move(diagnostic));
  }
  if (options.max_errors != 0 && errors > options.max_errors) {
    shown.push_back({Severity::ERROR,
                     Finding::COMPILE_ERROR,
                     {},
                     1,
                     fill_in(MORE_ERRORS, {std::to_string(errors - options.max_errors)}),
                     {}});
  }
  return shown;
}

// One file; returns whether it passed.
bool check_file(const std::string& file, const CheckOptions& options, std::ostream& out,
                std::ostream& err, nlohmann::json& files) {
  const FileBytes input = read_whole_file(file);
  if (input.error) {
    if (options.json) {
      files.push_back({{"file", file}, {"ok", false}, {"io_error", *input.error}});
    } else {
      err << "kvmtool: " << *input.error << "\n";
    }
    return false;
  }
  AnnotatedSource report = annotate_source(input.bytes);
  report.diagnostics = as_shown(std::move(report.diagnostics), options);
  const bool ok = !report.has_error();
  if (options.json) {
    nlohmann::json diagnostics = nlohmann::json::array();
    for (const Diagnostic& diagnostic : report.diagnostics) {
      diagnostics.push_back(diagnostic_json(diagnostic));
    }
    nlohmann::json entry = {{"file", file}, {"ok", ok}, {"diagnostics", diagnostics}};
    if (report.summary) entry["summary"] = summary_json(report, options.meter);
    files.push_back(std::move(entry));
    return ok;
  }
  print_diagnostics(file, input.bytes, report.diagnostics, err, false);
  if (ok && report.summary) print_summary(out, file, *report.summary, options.meter);
  return ok;
}

}  // namespace

int run_check(const CheckOptions& options, std::ostream& out, std::ostream& err) {
  nlohmann::json files = nlohmann::json::array();
  bool all_ok = true;
  for (const std::string& file : options.files) {
    all_ok = check_file(file, options, out, err, files) && all_ok;
  }
  // File names need not be UTF-8: such bytes are replaced, never a failure.
  if (options.json) {
    out << nlohmann::json{{"files", files}}.dump(2, ' ', false,
                                                 nlohmann::json::error_handler_t::replace)
        << "\n";
  }
  return all_ok ? EXIT_OK : EXIT_FAILED;
}

}  // namespace kvmc::tool

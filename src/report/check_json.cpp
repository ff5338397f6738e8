// The check's findings as its options show them, and their JSON forms: the
// diagnostics, and the summary with each channel's events.
#include "report/check_json.hpp"

#include <algorithm>
#include <utility>

#include "inspect/diagnostic.hpp"
#include "songfile/events.hpp"
#include "songfile/timeline.hpp"
#include "songfile/words.hpp"
#include "source/song_model.hpp"

namespace kvmc {

namespace {

// The events of a channel that take time, as the player plays them, each
// with the place in the source that wrote it.
nlohmann::json events_json(const AnnotatedSource& annotated, std::size_t channel) {
  nlohmann::json events = nlohmann::json::array();
  const ChannelTimeline* timeline = annotated.timeline_of(channel);
  if (timeline == nullptr) return events;
  for (const TimedEvent& timed : timeline->played_events()) {
    if (!timed.takes_time()) continue;
    // Built member by member: there are thousands, and a braced list first
    // makes each member a pair array of its own.
    nlohmann::json& entry = events.emplace_back(nlohmann::json::value_t::object);
    entry["tick"] = timed.tick;
    entry["ticks"] = timed.ticks;
    entry["kind"] = event::form_of(timed.event.first).name;
    if (timed.sounds()) entry["code"] = timed.event.code;
    if (const auto where = annotated.origin_of(channel, timed.event.offset)) {
      entry["line"] = where->line;
      entry["column"] = where->column;
    }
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
         {"code_capacity", CODE_AREA_SIZE},
         {"notes", channel.notes},
         {"rests", channel.rests},
         {"ticks", channel.ticks},
         {"whole_notes",
          static_cast<double>(channel.ticks) / static_cast<double>(event::WHOLE_NOTE_TICKS)},
         {"bars", static_cast<double>(channel.ticks) / static_cast<double>(meter.ticks_per_bar())},
         {"events", events_json(annotated, channel.channel)}});
  }
  return {
      {"channels", std::move(channels)},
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
  if (!diagnostic.fixes.empty()) {
    nlohmann::json fixes = nlohmann::json::array();
    for (const Fix& fix : diagnostic.fixes) {
      nlohmann::json edits = nlohmann::json::array();
      for (const Edit& edit : fix.edits) {
        edits.push_back({{"line", edit.where.line},
                         {"column", edit.where.column},
                         {"length", edit.length},
                         {"text", edit.text}});
      }
      fixes.push_back(
          {{"title", fix.title}, {"preferred", fix.preferred}, {"edits", std::move(edits)}});
    }
    entry["fixes"] = std::move(fixes);
  }
  return entry;
}

bool named(const std::vector<std::string>& names, const Diagnostic& diagnostic) {
  return std::find(names.begin(), names.end(), name_of(diagnostic.finding)) != names.end();
}

// Where a diagnostic stands in source order: what is tied to no line (the
// counts of those not shown) behind the rest.
std::pair<std::size_t, std::size_t> order_key(const Diagnostic& d) {
  return {d.where.line == 0 ? SIZE_MAX : d.where.line, d.where.column};
}

// In source order, line then column, as compilers print them, those at one
// place in the order they came. The warnings come in that order already, and
// from `split` on the errors nearly (a channel's close is told last): the
// errors are put in order, then the two runs merged. A loop of its own, not a
// stable sort of the playground's every keystroke, whose copies cost the
// page's module kilobytes.
void in_source_order(std::vector<Diagnostic>& all, std::size_t split) {
  for (std::size_t k = split + 1; k < all.size(); ++k) {  // insertion, stable
    for (std::size_t j = k; j > split && order_key(all[j]) < order_key(all[j - 1]); --j) {
      std::swap(all[j], all[j - 1]);
    }
  }
  if (split == 0 || split == all.size() || !(order_key(all[split]) < order_key(all[split - 1]))) {
    return;  // one run, or the errors all behind the warnings
  }
  std::vector<Diagnostic> merged;
  merged.reserve(all.size());
  std::size_t warning = 0;
  std::size_t error = split;
  while (warning < split || error < all.size()) {
    const bool take_error =
        warning == split || (error < all.size() && order_key(all[error]) < order_key(all[warning]));
    merged.push_back(std::move(all[take_error ? error++ : warning++]));
  }
  all = std::move(merged);
}

// In place: the diagnostics shown, in source order, and the one for the
// errors not shown behind them. `not_kept` errors came
// behind those in `all`.
void show(std::vector<Diagnostic>& all, std::size_t not_kept, const CheckSettings& settings) {
  std::size_t shown = 0;
  std::size_t errors = 0;
  std::size_t first_error = SIZE_MAX;  // where the compile's errors begin among those shown
  for (Diagnostic& diagnostic : all) {
    // The compile's own errors follow its warnings, before any is made an error.
    if (diagnostic.severity == Severity::ERROR && first_error == SIZE_MAX) first_error = shown;
    const bool compile_error = diagnostic.finding == Finding::COMPILE_ERROR;
    if (!compile_error && named(settings.silenced, diagnostic)) continue;
    if (!compile_error && (settings.warnings_are_errors || named(settings.as_errors, diagnostic))) {
      diagnostic.severity = Severity::ERROR;
    }
    if (compile_error && settings.max_errors != 0 && ++errors > settings.max_errors) continue;
    if (&all[shown] != &diagnostic) all[shown] = std::move(diagnostic);
    ++shown;
  }
  all.erase(all.begin() + static_cast<std::ptrdiff_t>(shown), all.end());
  in_source_order(all, std::min(first_error, all.size()));
  errors += not_kept;
  if (settings.max_errors != 0 && errors > settings.max_errors) {
    all.push_back({Severity::ERROR,
                   Finding::COMPILE_ERROR,
                   {},
                   1,
                   fill_in(MORE_ERRORS,
                           {words::counted(static_cast<std::int64_t>(errors - settings.max_errors),
                                           MORE_ERROR)}),
                   {},
                   {}});
  }
}

}  // namespace

CheckedSource check_with(std::span<const std::uint8_t> source, const CheckSettings& settings) {
  // Only the errors shown are made whole.
  CheckedSource checked{annotate_source(
      source, settings.max_errors == 0 ? ALL_ERRORS : settings.max_errors)};  // in place
  show(checked.report.diagnostics, checked.report.errors_not_kept, settings);
  checked.ok = !checked.report.has_error();
  return checked;
}

nlohmann::json checked_file_json(const std::string& file, const CheckedSource& checked,
                                 const Meter& meter) {
  nlohmann::json diagnostics = nlohmann::json::array();
  for (const Diagnostic& diagnostic : checked.report.diagnostics) {
    diagnostics.push_back(diagnostic_json(diagnostic));
  }
  nlohmann::json entry = {
      {"file", file}, {"ok", checked.ok}, {"diagnostics", std::move(diagnostics)}};
  if (checked.report.summary) entry["summary"] = summary_json(checked.report, meter);
  return entry;
}

std::string json_text(const nlohmann::json& document) {
  return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kvmc

// The JSON forms of a checked source: its diagnostics and its summary.
#include "report/check_json.hpp"

#include "songfile/events.hpp"
#include "source/song_model.hpp"

namespace kvmc {

namespace {

nlohmann::json summary_json(const SongSummary& summary) {
  nlohmann::json channels = nlohmann::json::array();
  for (const ChannelSummary& channel : summary.channels) {
    channels.push_back({{"channel", channel.channel},
                        {"code_bytes", channel.code_bytes},
                        {"code_capacity", CODE_AREA_SIZE},
                        {"notes", channel.notes},
                        {"rests", channel.rests},
                        {"ticks", channel.ticks},
                        {"whole_notes", static_cast<double>(channel.ticks) /
                                            static_cast<double>(event::WHOLE_NOTE_TICKS)}});
  }
  return {
      {"channels", channels},
      {"entries", {{"W", summary.w_entries}, {"A", summary.a_entries}, {"P", summary.p_entries}}}};
}

nlohmann::json diagnostic_json(const Diagnostic& diagnostic) {
  nlohmann::json entry = {
      {"severity", diagnostic.severity == Severity::ERROR ? "error" : "warning"},
      {"code", name_of(diagnostic.finding)},
      {"message", diagnostic.message},
  };
  if (diagnostic.where.line != 0) {
    entry["line"] = diagnostic.where.line;
    entry["column"] = diagnostic.where.column;
    entry["length"] = diagnostic.length;
  }
  return entry;
}

}  // namespace

CheckedSource check_with(std::span<const std::uint8_t> source, bool warnings_are_errors) {
  CheckReport report = check_source(source);
  if (warnings_are_errors) {
    for (Diagnostic& diagnostic : report.diagnostics) diagnostic.severity = Severity::ERROR;
  }
  const bool ok = report.diagnostics.empty() || (!warnings_are_errors && !report.has_error());
  return {std::move(report), ok};
}

nlohmann::json checked_file_json(const std::string& file, const CheckedSource& checked) {
  nlohmann::json diagnostics = nlohmann::json::array();
  for (const Diagnostic& diagnostic : checked.report.diagnostics) {
    diagnostics.push_back(diagnostic_json(diagnostic));
  }
  nlohmann::json entry = {{"file", file}, {"ok", checked.ok}, {"diagnostics", diagnostics}};
  if (checked.report.summary) entry["summary"] = summary_json(*checked.report.summary);
  return entry;
}

std::string json_text(const nlohmann::json& document) {
  return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kvmc

// Findings become ranges: the finding's byte column and length converted on
// its own line. An error's note is the message's second line.
#include "lsp/diagnostics.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "lsp/protocol.hpp"
#include "songfile/words.hpp"

namespace kvmc::lsp {

namespace {

// Chooses which findings of a compile are shown and turns them into protocol objects.
// published_diagnostics makes the choice under the cap, and diagnostics_for renders it, adding a
// closing entry when findings were cut. The choice holds pointers into the compile's own list, so
// that list must stay alive and unchanged while a Published is in use.
bool is_error(const Diagnostic& diagnostic) {
  return diagnostic.severity == Severity::ERROR;
}

nlohmann::json entry(const Diagnostic& diagnostic, const TextPlaces& places,
                     DiagnosticSeverity severity, std::string_view code, std::string message) {
  // A finding of length 0 is widened to one byte, so that the range asked for is not empty.
  const std::size_t length = std::max<std::size_t>(diagnostic.length, 1);
  nlohmann::json json(nlohmann::json::value_t::object);
  json.emplace("range", range_json(places.range_of(diagnostic.where, length)));
  json.emplace("severity", static_cast<int>(severity));
  json.emplace("source", "kvmc");
  json.emplace("code", code);
  json.emplace("message", std::move(message));
  return json;
}

}  // namespace

Published published_diagnostics(const AnnotatedSource& annotated) {
  const std::vector<Diagnostic>& all = annotated.diagnostics;
  // Cut short, the errors keep their places (they are why no song is made);
  // the warnings fill what is left, in order.
  const auto errors = static_cast<std::size_t>(std::count_if(all.begin(), all.end(), is_error));
  // The min keeps the unsigned subtraction from wrapping: 3 errors leave room for 997 warnings,
  // 1200 errors leave 0.
  const std::size_t warning_room =
      MAX_PUBLISHED_DIAGNOSTICS - std::min(errors, MAX_PUBLISHED_DIAGNOSTICS);
  std::size_t errors_shown = 0;
  std::size_t warnings_shown = 0;
  Published published;
  published.shown.reserve(std::min(all.size(), MAX_PUBLISHED_DIAGNOSTICS));
  // Starts from the errors that were only counted. With 1001 errors kept and 5 counted, the loop
  // drops one more and the total is 6.
  published.left_out = annotated.errors_not_kept;  // behind the last error kept
  for (const Diagnostic& diagnostic : all) {
    const bool error = is_error(diagnostic);
    // A reference to the matching tally, so the increment below counts errors and warnings apart
    // while the loop keeps their source order.
    std::size_t& shown = error ? errors_shown : warnings_shown;
    if (shown == (error ? MAX_PUBLISHED_DIAGNOSTICS : warning_room)) {
      if (published.first_left_out == nullptr) published.first_left_out = &diagnostic;
      ++published.left_out;
      continue;
    }
    ++shown;
    published.shown.push_back(&diagnostic);
  }
  return published;
}

nlohmann::json diagnostic_json(const Diagnostic& diagnostic, const TextPlaces& places) {
  return entry(
      diagnostic, places,
      is_error(diagnostic) ? DiagnosticSeverity::ERROR : DiagnosticSeverity::WARNING,
      name_of(diagnostic.finding),
      diagnostic.note.empty() ? diagnostic.message : diagnostic.message + "\n" + diagnostic.note);
}

nlohmann::json diagnostics_for(const AnnotatedSource& annotated, const TextPlaces& places) {
  const Published published = published_diagnostics(annotated);
  nlohmann::json diagnostics = nlohmann::json::array();
  for (const Diagnostic* diagnostic : published.shown) {
    diagnostics.push_back(diagnostic_json(*diagnostic, places));
  }
  // The pointer, not the count, decides: the closing entry needs a place to stand, and takes that
  // of the first finding dropped. It comes on top of the cap, so at most 1001 entries are sent.
  if (published.first_left_out != nullptr) {
    const auto count = static_cast<std::int64_t>(published.left_out);
    std::string text = words::counted(count, MORE_WARNING);
    text +=
        words::is_singular(count) ? " from here on is not shown" : " from here on are not shown";
    text += "; kvmtool check lists them all";
    diagnostics.push_back(entry(*published.first_left_out, places, DiagnosticSeverity::INFORMATION,
                                "more-diagnostics", text));
  }
  return diagnostics;
}

}  // namespace kvmc::lsp

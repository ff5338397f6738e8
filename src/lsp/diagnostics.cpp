// Findings become ranges: the finding's byte column and length converted on
// its own line.
#include "lsp/diagnostics.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "lsp/protocol.hpp"

namespace kvmc::lsp {

nlohmann::json diagnostics_for(const AnnotatedSource& annotated, const TextPlaces& places) {
  const auto entry = [&](const Diagnostic& diagnostic, DiagnosticSeverity severity,
                         std::string_view code, const std::string& message) {
    const std::size_t length = std::max<std::size_t>(diagnostic.length, 1);
    return nlohmann::json{{"range", range_json(places.range_of(diagnostic.where, length))},
                          {"severity", static_cast<int>(severity)},
                          {"source", "kvmc"},
                          {"code", code},
                          {"message", message}};
  };
  const std::vector<Diagnostic>& all = annotated.diagnostics;
  const std::size_t kept = std::min(all.size(), MAX_PUBLISHED_DIAGNOSTICS);
  const bool cut = kept < all.size();
  nlohmann::json diagnostics = nlohmann::json::array();
  for (std::size_t i = 0; i < kept; ++i) {
    // Cut short, the error (always the last) is still shown: it is why no song is made.
    const Diagnostic& diagnostic =
        cut && i + 1 == kept && annotated.has_error() ? all.back() : all[i];
    const bool error = diagnostic.severity == Severity::ERROR;
    diagnostics.push_back(entry(diagnostic,
                                error ? DiagnosticSeverity::ERROR : DiagnosticSeverity::WARNING,
                                name_of(diagnostic.finding), diagnostic.message));
  }
  if (cut) {
    const std::size_t left_out = all.size() - kept;
    const Diagnostic& first_left_out = all[annotated.has_error() ? kept - 1 : kept];
    diagnostics.push_back(entry(first_left_out, DiagnosticSeverity::INFORMATION, "more-diagnostics",
                                std::to_string(left_out) + " more warnings from here on are not "
                                                           "shown; kvmtool check lists them all"));
  }
  return diagnostics;
}

}  // namespace kvmc::lsp

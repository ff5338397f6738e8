// Findings become ranges: the finding's byte column and length converted on
// its own line. An error's note is the message's second line.
#include "lsp/diagnostics.hpp"

#include <algorithm>

#include "lsp/protocol.hpp"

namespace kvmc::lsp {

nlohmann::json diagnostics_for(const AnnotatedSource& annotated, const TextPlaces& places) {
  nlohmann::json diagnostics = nlohmann::json::array();
  for (const Diagnostic& diagnostic : annotated.diagnostics) {
    const std::size_t length = std::max<std::size_t>(diagnostic.length, 1);
    const bool error = diagnostic.severity == Severity::ERROR;
    diagnostics.push_back(
        {{"range", range_json(places.range_of(diagnostic.where, length))},
         {"severity",
          static_cast<int>(error ? DiagnosticSeverity::ERROR : DiagnosticSeverity::WARNING)},
         {"source", "kvmc"},
         {"code", name_of(diagnostic.finding)},
         {"message", diagnostic.note.empty() ? diagnostic.message
                                             : diagnostic.message + "\n" + diagnostic.note}});
  }
  return diagnostics;
}

}  // namespace kvmc::lsp

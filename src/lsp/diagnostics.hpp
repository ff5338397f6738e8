// The editor's diagnostics for a source: the findings of kvmtool check, each
// as the protocol's Diagnostic over the editor's lines and columns.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <vector>

#include "inspect/annotated.hpp"
#include "lsp/text.hpp"

namespace kvmc::lsp {

// The most diagnostics an editor gets for a document: a source of a million
// skipped lines would otherwise send hundreds of megabytes on every change.
inline constexpr std::size_t MAX_PUBLISHED_DIAGNOSTICS = 1000;

// The diagnostics an editor is shown, in the order published, and those
// left out past MAX_PUBLISHED_DIAGNOSTICS: how many, and the first of them,
// where one more diagnostic says so.
struct Published {
  std::vector<const Diagnostic*> shown;
  std::size_t left_out = 0;
  const Diagnostic* first_left_out = nullptr;
};
Published published_diagnostics(const AnnotatedSource& annotated);

// One diagnostic as the protocol's Diagnostic, as it is published.
nlohmann::json diagnostic_json(const Diagnostic& diagnostic, const TextPlaces& places);

// Every warning in source order, then the error of the first failing token
// if there is one; an empty array for a clean source. Past
// MAX_PUBLISHED_DIAGNOSTICS the error takes the place of the last warning
// kept, and one more diagnostic says how many warnings were left out. The
// compile need keep no more than MAX_PUBLISHED_DIAGNOSTICS + 1 errors whole
// (the last stands for those left out); the rest it counts.
nlohmann::json diagnostics_for(const AnnotatedSource& annotated, const TextPlaces& places);

}  // namespace kvmc::lsp

// The editor's diagnostics for a source: the findings of kvmtool check, each
// as the protocol's Diagnostic over the editor's lines and columns.
#pragma once

#include <nlohmann/json.hpp>

#include "inspect/annotated.hpp"
#include "lsp/text.hpp"

namespace kvmc::lsp {

// Every warning in source order, then the error of the first failing token
// if there is one; an empty array for a clean source.
nlohmann::json diagnostics_for(const AnnotatedSource& annotated, const TextPlaces& places);

}  // namespace kvmc::lsp

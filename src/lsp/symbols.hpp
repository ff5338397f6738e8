// The outline of a source: its channels, each over the range of its lines,
// then its W, A and P entries in source order.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "inspect/annotated.hpp"
#include "lsp/text.hpp"

namespace kvmc::lsp {

// DocumentSymbol objects, or, for a client that cannot nest them,
// SymbolInformation objects located in `uri`.
nlohmann::json document_symbols(const AnnotatedSource& annotated, const TextPlaces& places,
                                bool hierarchical, std::string_view uri);

}  // namespace kvmc::lsp

// One symbol per channel and per table entry; a channel's selection is the
// "#" of its first line.
#include "lsp/symbols.hpp"

#include <string>

#include "lsp/protocol.hpp"
#include "songfile/words.hpp"

namespace kvmc::lsp {

namespace {

// Carries what both reply shapes need; `selection` has to lie inside `range`, as the protocol
// demands of a DocumentSymbol.
struct Symbol {
  std::string name;
  std::string detail;
  SymbolKind kind;
  Range range;
  Range selection;
};

nlohmann::json symbol_json(const Symbol& symbol, bool hierarchical, std::string_view uri) {
  // The flat shape has no field for `detail` or `selection`, so both are dropped.
  if (!hierarchical) {
    return {{"name", symbol.name},
            {"kind", static_cast<int>(symbol.kind)},
            {"location", {{"uri", uri}, {"range", range_json(symbol.range)}}}};
  }
  return {{"name", symbol.name},
          {"detail", symbol.detail},
          {"kind", static_cast<int>(symbol.kind)},
          {"range", range_json(symbol.range)},
          {"selectionRange", range_json(symbol.selection)}};
}

}  // namespace

// `places` must index the same text that `annotated` was compiled from, or the ranges land
// elsewhere.
nlohmann::json document_symbols(const AnnotatedSource& annotated, const TextPlaces& places,
                                bool hierarchical, std::string_view uri) {
  std::vector<Symbol> symbols;
  for (std::size_t n = 0; n < annotated.channels.size(); ++n) {
    const ChannelFacts& channel = annotated.channels[n];
    if (channel.lines == 0) continue;
    symbols.push_back({"channel " + std::to_string(n),
                       words::counted(static_cast<std::int64_t>(channel.lines), "line"),
                       SymbolKind::NAMESPACE,
                       places.range_to_line_end({channel.first_line, 1}, channel.last_line),
                       places.range_of(channel.first, 1)});
  }
  for (const DefinitionFacts& definition : annotated.definitions) {
    // Made a string first, since adding a char to a literal would move a pointer, not join text.
    const std::string table(1, definition.table);
    const Range line = places.range_to_line_end(definition.where, definition.where.line);
    symbols.push_back({table + " " + std::to_string(definition.id), table + " table entry",
                       SymbolKind::CONSTANT, line, places.range_of(definition.where, 1)});
  }
  // Starts as an array so that a source without symbols answers [] and not null.
  nlohmann::json result = nlohmann::json::array();
  for (const Symbol& symbol : symbols) result.push_back(symbol_json(symbol, hierarchical, uri));
  return result;
}

}  // namespace kvmc::lsp

// Fixes become code actions: each edit's place converted as the diagnostics'
// are, over one index of the lines the actions reach.
#include "lsp/actions.hpp"

#include <algorithm>
#include <span>

#include "inspect/fix.hpp"
#include "lsp/diagnostics.hpp"
#include "lsp/protocol.hpp"
#include "songfile/words.hpp"

namespace kvmc::lsp {

namespace {

using nlohmann::json;

// Whether the client asks for actions of `kind`: it names the kind or one
// it belongs to ("source" holds "source.fixAll").
bool wanted(const std::optional<std::vector<std::string>>& only, std::string_view kind) {
  if (!only) return true;
  return std::any_of(only->begin(), only->end(), [&](const std::string& asked) {
    return kind == asked || (kind.starts_with(asked) && kind[asked.size()] == '.');
  });
}

bool before(Position a, Position b) {
  return a.line < b.line || (a.line == b.line && a.character < b.character);
}

bool meet(Range a, Range b) {
  return !before(a.end, b.start) && !before(b.end, a.start);
}

std::size_t last_line_of(std::span<const Edit> edits, std::size_t last_line) {
  for (const Edit& edit : edits) last_line = std::max(last_line, edit.where.line);
  return last_line;
}

json workspace_edit(std::span<const Edit> edits, const TextPlaces& places, std::string_view uri) {
  json text_edits = json::array();
  for (const Edit& edit : edits) {
    text_edits.push_back(
        {{"range", range_json(places.range_of(edit.where, edit.length))}, {"newText", edit.text}});
  }
  json changes(json::value_t::object);
  changes.emplace(std::string(uri), std::move(text_edits));
  return {{"changes", std::move(changes)}};
}

}  // namespace

json code_actions(const AnnotatedSource& annotated, std::string_view text, std::string_view uri,
                  Range range, const std::optional<std::vector<std::string>>& only) {
  json actions = json::array();
  if (wanted(only, QUICK_FIX)) {
    // The editor's line n holds no more than the compiler's lines up to n + 1:
    // only diagnostics up to there can meet the range, and only the lines
    // they and their edits stand on are indexed.
    std::vector<const Diagnostic*> near;
    std::size_t last_line = 0;
    for (const Diagnostic* diagnostic : published_diagnostics(annotated).shown) {
      const std::size_t line = diagnostic->where.line;
      if (diagnostic->fixes.empty() || (line > 0 && line - 1 > range.end.line)) continue;
      near.push_back(diagnostic);
      last_line = std::max(last_line, diagnostic->where.line);
      for (const Fix& fix : diagnostic->fixes) last_line = last_line_of(fix.edits, last_line);
    }
    const TextPlaces places(text, last_line);
    for (const Diagnostic* diagnostic : near) {
      const std::size_t length = std::max<std::size_t>(diagnostic->length, 1);
      if (!meet(places.range_of(diagnostic->where, length), range)) continue;
      const json published = diagnostic_json(*diagnostic, places);
      for (const Fix& fix : diagnostic->fixes) {
        actions.push_back({{"title", fix.title},
                           {"kind", QUICK_FIX},
                           {"isPreferred", fix.preferred},
                           {"diagnostics", json::array({published})},
                           {"edit", workspace_edit(fix.edits, places, uri)}});
      }
    }
  }
  // Asked for, or along with the quick fixes.
  if (only ? !wanted(only, FIX_ALL) : actions.empty()) return actions;
  const PreferredEdits preferred = preferred_edits(annotated.diagnostics);
  if (preferred.edits.empty()) return actions;
  const TextPlaces places(text, last_line_of(preferred.edits, 0));
  const auto fixes = static_cast<std::int64_t>(preferred.fixes);
  actions.push_back({{"title", "fix all: " + words::counted(fixes, "fix") + ", no guesses"},
                     {"kind", FIX_ALL},
                     {"edit", workspace_edit(preferred.edits, places, uri)}});
  return actions;
}

}  // namespace kvmc::lsp

// The open documents: each one's text as the editor holds it, as bytes, and
// the edits the editor sends, whole or by range.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/text.hpp"

namespace kvmc::lsp {

// One edit: a range of the text (in the editor's positions) and what replaces
// it, or, without a range, the whole new text.
struct TextEdit {
  std::optional<std::pair<Position, Position>> range;
  std::string text;
};

// The edits of a didChange's contentChanges, or nothing when any of them is
// malformed (then none is applied).
std::optional<std::vector<TextEdit>> edits_of(const nlohmann::json& changes);

// Applies the edits to `text` one after the other, each over the text the
// one before it left, as the protocol orders.
void apply_edits(std::string& text, const std::vector<TextEdit>& edits);

struct Document {
  std::string text;
  std::int64_t version = 0;
};

// A "line"/"character" object of non-negative integers, or nothing.
std::optional<Position> position_of(const nlohmann::json& value);

}  // namespace kvmc::lsp

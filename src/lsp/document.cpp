// Edits are applied on the bytes: each range's ends are converted to byte
// offsets over the text as it stands before that edit.
#include "lsp/document.hpp"

#include <algorithm>

namespace kvmc::lsp {

namespace {

std::optional<std::size_t> count_of(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer() || *found < 0) return std::nullopt;
  return found->get<std::size_t>();
}

}  // namespace

std::optional<Position> position_of(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto line = count_of(value, "line");
  const auto character = count_of(value, "character");
  if (!line || !character) return std::nullopt;
  return Position{*line, *character};
}

std::optional<std::vector<TextEdit>> edits_of(const nlohmann::json& changes) {
  if (!changes.is_array()) return std::nullopt;
  std::vector<TextEdit> edits;
  for (const nlohmann::json& change : changes) {
    if (!change.is_object()) return std::nullopt;
    const auto text = change.find("text");
    if (text == change.end() || !text->is_string()) return std::nullopt;
    TextEdit edit{std::nullopt, text->get<std::string>()};
    if (const auto range = change.find("range"); range != change.end()) {
      if (!range->is_object()) return std::nullopt;
      const auto start = position_of(range->value("start", nlohmann::json()));
      const auto end = position_of(range->value("end", nlohmann::json()));
      if (!start || !end) return std::nullopt;
      edit.range = std::pair{*start, *end};
    }
    edits.push_back(std::move(edit));
  }
  return edits;
}

void apply_edits(std::string& text, const std::vector<TextEdit>& edits) {
  for (const TextEdit& edit : edits) {
    if (!edit.range) {
      text = edit.text;
      continue;
    }
    const LineIndex lines(text);
    const std::size_t from = lines.offset_of(edit.range->first);
    // An end in front of the start is taken as the start: nothing is removed.
    const std::size_t to = std::max(from, lines.offset_of(edit.range->second));
    text.replace(from, to - from, edit.text);
  }
}

}  // namespace kvmc::lsp

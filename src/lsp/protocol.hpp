// The protocol's values as JSON: positions and ranges, error codes, and the
// symbol, completion and severity numbers this server uses.
#pragma once

#include <nlohmann/json.hpp>

#include "lsp/text.hpp"

namespace kvmc::lsp {

// JSON-RPC's error codes, and the protocol's own.
enum class ErrorCode : int {
  PARSE_ERROR = -32700,
  INVALID_REQUEST = -32600,
  METHOD_NOT_FOUND = -32601,
  INVALID_PARAMS = -32602,
  INTERNAL_ERROR = -32603,
  SERVER_NOT_INITIALIZED = -32002,
};

enum class DiagnosticSeverity : int { ERROR = 1, WARNING = 2, INFORMATION = 3 };
enum class SymbolKind : int { NAMESPACE = 3, CONSTANT = 14 };
enum class CompletionItemKind : int { FUNCTION = 3, VALUE = 12, KEYWORD = 14, OPERATOR = 24 };

// Built member by member: a braced list first makes each member a pair
// array of its own, and a publication holds hundreds of ranges.
inline nlohmann::json position_json(Position position) {
  nlohmann::json json(nlohmann::json::value_t::object);
  json.emplace("line", position.line);
  json.emplace("character", position.character);
  return json;
}

inline nlohmann::json range_json(Range range) {
  nlohmann::json json(nlohmann::json::value_t::object);
  json.emplace("start", position_json(range.start));
  json.emplace("end", position_json(range.end));
  return json;
}

}  // namespace kvmc::lsp

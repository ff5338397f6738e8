// Findings become ranges: the compiler's byte column and length converted on
// the finding's own line. A compile error names only the token's first
// byte, so its token is read again there to cover all of it.
#include "lsp/diagnostics.hpp"

#include <cstdint>
#include <span>

#include "inspect/check.hpp"
#include "lsp/protocol.hpp"
#include "lsp/text.hpp"
#include "mml/tokenizer.hpp"

namespace kvmc::lsp {

namespace {

// Where the music of a channel line begins (behind "#", blanks and the
// digit 0..3), or nothing for any other line.
std::optional<std::size_t> music_start(const std::string& line) {
  const char* cursor = line.c_str();
  if (skip_blanks(cursor) != '#') return std::nullopt;
  const int digit = skip_blanks(cursor);
  if (digit < '0' || digit > '3') return std::nullopt;
  return static_cast<std::size_t>(cursor - line.c_str());
}

// The bytes of the token at `column` of a channel line, blanks behind it not
// counted; 1 where no token of the music begins there.
std::size_t token_length(const std::string& line, std::size_t column) {
  const auto music = music_start(line);
  if (!music || column == 0 || column - 1 < *music || column > line.size()) return 1;
  SourceLine source = line_over(line);
  source.cursor = source.text_start + (column - 1);
  Token token;
  next_token(token, source);
  // The cursor may stand one past the NUL that closes the text.
  const char* end = std::min(source.cursor, line.c_str() + line.size());
  while (end > source.text_start + column && is_blank(end[-1])) --end;
  return std::max<std::size_t>(static_cast<std::size_t>(end - (source.text_start + column - 1)), 1);
}

}  // namespace

nlohmann::json diagnostics_for(std::string_view text) {
  const CheckReport report =
      check_source({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  const TextPlaces places(text);
  nlohmann::json diagnostics = nlohmann::json::array();
  for (const Diagnostic& diagnostic : report.diagnostics) {
    std::size_t length = std::max<std::size_t>(diagnostic.length, 1);
    if (diagnostic.severity == Severity::ERROR && length == 1) {
      length =
          token_length(places.source().text_of(diagnostic.where.line), diagnostic.where.column);
    }
    const bool error = diagnostic.severity == Severity::ERROR;
    diagnostics.push_back({{"range", range_json(places.range_of(diagnostic.where, length))},
                           {"severity", static_cast<int>(error ? DiagnosticSeverity::ERROR
                                                               : DiagnosticSeverity::WARNING)},
                           {"source", "kvmc"},
                           {"code", name_of(diagnostic.finding)},
                           {"message", diagnostic.message}});
  }
  return diagnostics;
}

}  // namespace kvmc::lsp

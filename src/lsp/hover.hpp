// What the editor shows over a part of a channel or definition line: what it
// is, what it compiles to and where in time it falls.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "inspect/annotated.hpp"
#include "inspect/meter.hpp"
#include "lsp/text.hpp"

namespace kvmc::lsp {

struct Hover {
  std::string text;      // Markdown when asked for, else plain text
  SourcePosition where;  // the part hovered: its first byte
  std::size_t length = 1;
};

// The hover for the compiler's `where`, or nothing where there is nothing to tell.
std::optional<Hover> hover_at(const AnnotatedSource& annotated, const TypedLines& lines,
                              SourcePosition where, bool markdown, const Meter& meter = {});

}  // namespace kvmc::lsp

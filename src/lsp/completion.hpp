// What the editor offers to type at a place of a source: the line heads at
// a line's start, the commands inside a channel line. Plain values in the
// compiler's places, for the server and the playground alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "inspect/annotated.hpp"
#include "source/reader.hpp"
#include "support/position.hpp"

namespace kvmc::lsp {

enum class CompletionKind : std::uint8_t {
  LINE_HEAD,  // "#0", "@A", ";"
  NOTE,       // a note, rest, W event or tie: a letter with a length
  COMMAND,    // a letter with a number
  MARK,       // a mark alone: "<", "|"
};

struct CompletionItem {
  std::string label;  // what is typed: "#0", "v", "@A"
  CompletionKind kind = CompletionKind::COMMAND;
  std::string detail;         // how it is written: "v n", "c [+ # -] [length] [.]"
  std::string documentation;  // what hover says of it, with its number's range
  // The part already typed that the item takes the place of: `length` bytes
  // from `from` (0 behind a blank, where the item is inserted at the cursor).
  SourcePosition from;
  std::size_t length = 0;
};

// The items for the compiler's `where` (the cursor: in front of the byte at
// its column) in the source of `lines`, whose compile is `annotated`: the
// line heads where only blanks, or a head begun ("#", "@", "@a"), stand in
// front of it; the commands behind a channel line's head, up to a ";" that
// makes the rest a comment; nothing elsewhere.
std::vector<CompletionItem> completion_items(const AnnotatedSource& annotated,
                                             const TypedLines& lines, SourcePosition where);

}  // namespace kvmc::lsp

// Positions in a document two ways: as the editor counts them (lines broken
// at "\n", "\r\n" or "\r"; columns in UTF-16 code units) and as the compiler
// does (the reader's own line model, TypedLines), and byte offsets between
// the two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "source/reader.hpp"
#include "support/position.hpp"

namespace kvmc::lsp {

// A place as the protocol names it: line and UTF-16 column, both from 0.
struct Position {
  std::size_t line = 0;
  std::size_t character = 0;

  bool operator==(const Position&) const = default;
};

// The character that begins at `text[at]`: its bytes and its UTF-16 units.
// A byte that does not begin valid UTF-8 is a character of one byte and one
// unit; a four-byte sequence takes two units.
struct CharSize {
  std::size_t bytes = 1;
  std::size_t units = 1;
};
CharSize char_at(std::string_view text, std::size_t at);

// UTF-16 units of text[from, to); a character begun before `to` counts whole.
std::size_t units_between(std::string_view text, std::size_t from, std::size_t to);

// A message's JSON must be UTF-8, but an editor may send the bytes of a
// document as they are. escape_bytes turns each byte that is not part of
// valid UTF-8 into one of the code points U+EF80..U+EFFF (one UTF-16 unit,
// as the byte counts), and restore_bytes turns those back into the bytes.
std::string escape_bytes(std::string_view text);
void restore_bytes(std::string& text);

// The editor's lines of a text, which must outlive the index. With
// `through`, only the lines that begin at or before that byte are indexed,
// and only places on them may be asked for.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text, std::size_t through = SIZE_MAX);

  // The byte offset of `position`. A column past its line's end stops at the
  // end of the line, a line past the last at the end of the text; a column
  // inside a two-unit character stops in front of it.
  std::size_t offset_of(Position position) const;
  Position position_of(std::size_t offset) const;
  // One past the last byte of `line` before its line break.
  std::size_t line_end(std::size_t line) const;

 private:
  std::string_view text_;
  std::vector<std::size_t> starts_;  // each line's first byte
};

struct Range {
  Position start;
  Position end;

  bool operator==(const Range&) const = default;
};

// Both views of one text, to turn the compiler's places into the editor's
// and back. The text must outlive them. With `last_line`, only the compiler's
// lines up to it are indexed, and only places on them may be asked for: a
// few diagnostics at the top of a long document need no index of it all.
class TextPlaces {
 public:
  explicit TextPlaces(std::string_view text, std::size_t last_line = SIZE_MAX)
      : source_(text, last_line),
        editor_(text, last_line == SIZE_MAX ? SIZE_MAX : source_.line_end(last_line)) {}

  // The editor's range of `length` bytes from `where`, cut at its line's end.
  Range range_of(SourcePosition where, std::size_t length) const;
  // From `where` to the end of the line `last_line`.
  Range range_to_line_end(SourcePosition where, std::size_t last_line) const;
  SourcePosition source_position(Position position) const;
  const LineIndex& editor() const { return editor_; }
  const TypedLines& source() const { return source_; }

 private:
  TypedLines source_;
  LineIndex editor_;
};

}  // namespace kvmc::lsp

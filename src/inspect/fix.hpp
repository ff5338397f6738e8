// Fixes made: where a source's lines and columns lie in its bytes, the
// preferred fixes of a check gathered into one set of edits, those edits
// made, and the change shown as a unified diff.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/diagnostic.hpp"
#include "support/position.hpp"

namespace kvmc {

// A source's lines as the compiler numbers them: split at each newline,
// behind a leading byte-order mark, up to a Ctrl-Z; a column counts the
// line's bytes with its carriage returns left out, as the compiler reads it.
class SourceLines {
 public:
  explicit SourceLines(std::span<const std::uint8_t> source);

  std::size_t count() const { return starts_.size(); }
  // Line `line` (from 1) as the compiler reads it: without its newline and
  // carriage returns; empty past the last line.
  std::string text(std::size_t line) const;
  // The byte of the source where `where` stands: just behind the line's
  // column-1'th byte read, so an insertion at a line's end goes before its
  // carriage return. A column past the line's end stands at its end.
  std::size_t offset_of(SourcePosition where) const;

 private:
  // The line's bytes in the source, newline left out: [from, to).
  std::string_view raw(std::size_t line) const;

  std::string_view source_;
  std::vector<std::size_t> starts_;  // of each line, in the source
  std::size_t end_ = 0;              // where the compiler stops reading
};

// The edits of the preferred fixes of `diagnostics`, in source order; a fix
// with an edit that overlaps or touches one taken already is left for a
// later round, whole.
struct PreferredEdits {
  std::vector<Edit> edits;
  std::size_t fixes = 0;  // whose edits they are
};
PreferredEdits preferred_edits(std::span<const Diagnostic> diagnostics);

// Where a note's length begins in its text, "c+4." from its letter on:
// behind the letter and its accidentals (1 for "c4", 2 for "c+4"), the
// place a fix rewrites the length or puts an accidental.
std::size_t note_length_begins(std::string_view text);

// A repeat as the passage it stands for: `text` begins with its "[", whose
// count stands behind the "[" ("[3 c d]") or behind the "]" ("[c d]3"); the
// part behind a "/" is left out of the last pass; repeats inside are written
// out the same way. Nothing when the text holds no whole repeat with a count,
// or its passage would pass MOST_WRITTEN_OUT bytes of text.
struct WrittenOut {
  std::string text;
  std::size_t replaced = 0;  // of `text` given: the "[" to the count behind the "]"
};
inline constexpr std::size_t MOST_WRITTEN_OUT = std::size_t{1} << 16;
std::optional<WrittenOut> written_out(std::string_view text);

// `source` with `edits` made; they are in source order and none overlaps another.
std::string apply_edits(std::span<const std::uint8_t> source, std::span<const Edit> edits);

// A source with every preferred fix of its check made, checked again after
// each round, until a round finds none (at most MOST_FIX_ROUNDS rounds).
struct FixedSource {
  std::string text;
  std::size_t fixes = 0;  // made in all
};
inline constexpr std::size_t MOST_FIX_ROUNDS = 8;
// `wanted` leaves out the diagnostics whose fixes are not to be made (those
// of warnings silenced); without it every preferred fix is made.
FixedSource fix_source(std::span<const std::uint8_t> source,
                       const std::function<bool(const Diagnostic&)>& wanted = {});

// The change from `before` to `after`, whose lines are the same in number and
// order (a fix never adds or removes a line), as a unified diff with three
// lines of context between "--- a/NAME" and "+++ b/NAME"; empty when they are
// the same.
std::string unified_diff(std::string_view before, std::string_view after, std::string_view name);

}  // namespace kvmc

// Making fixes: positions to bytes, the preferred edits of a check, the
// rounds of `--fix`, and the unified diff that shows what they changed.
#include "inspect/fix.hpp"

#include <algorithm>
#include <cstring>

#include "inspect/annotated.hpp"
#include "source/reader.hpp"

namespace kvmc {

namespace {

// Makes the fixes attached to diagnostics and shows their effect. fix_source works in rounds:
// annotate_source checks the text, preferred_edits picks the preferred fixes that do not clash,
// and apply_edits splices them in, with SourceLines turning lines and columns into byte offsets.
// Positions hold only for the text they were found in, so each round begins with a fresh check.
// SourceLines keeps a view, so the source's bytes have to outlive it. Apart from the rounds,
// written_out expands a bracketed repeat and unified_diff compares two texts line by line.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool before(SourcePosition a, SourcePosition b) {
  return a.line != b.line ? a.line < b.line : a.column < b.column;
}

// Where an edit ends on its line.
SourcePosition end_of(const Edit& edit) {
  return {edit.where.line, edit.where.column + edit.length};
}

}  // namespace

SourceLines::SourceLines(std::span<const std::uint8_t> source) : source_(as_text(source)) {
  // When the mark is not found, find gives npos, the largest size, and min turns that into the
  // source's size.
  end_ = std::min(source_.find(END_OF_INPUT), source_.size());
  std::size_t at = source_.starts_with(BYTE_ORDER_MARK) ? BYTE_ORDER_MARK.size() : 0;
  starts_.push_back(at);
  for (;;) {
    const std::size_t newline = source_.find('\n', at);
    if (newline == std::string_view::npos || newline >= end_) break;
    at = newline + 1;
    starts_.push_back(at);
  }
}

std::string_view SourceLines::raw(std::size_t line) const {
  if (line == 0 || line > starts_.size()) return {};
  const std::size_t from = starts_[line - 1];
  // One less than the next line's start leaves out the newline; the last line has no next start
  // and runs to end_.
  const std::size_t to = line < starts_.size() ? starts_[line] - 1 : end_;
  return source_.substr(from, to - from);
}

std::string SourceLines::text(std::size_t line) const {
  std::string text(raw(line));
  std::erase(text, CARRIAGE_RETURN);
  return text;
}

std::size_t SourceLines::offset_of(SourcePosition where) const {
  if (where.line == 0 || where.line > starts_.size()) return end_;
  const std::string_view line = raw(where.line);
  std::size_t at = 0;
  // `read` is the column reached; a carriage return moves the offset but not the column. In
  // "a\rb", column 2 is offset 1, before the carriage return, and column 3 is offset 3.
  for (std::size_t read = 1; read < where.column && at < line.size(); ++at) {
    if (line[at] != CARRIAGE_RETURN) ++read;
  }
  return starts_[where.line - 1] + at;
}

PreferredEdits preferred_edits(std::span<const Diagnostic> diagnostics) {
  PreferredEdits preferred;
  std::vector<Edit>& taken = preferred.edits;
  for (const Diagnostic& diagnostic : diagnostics) {
    for (const Fix& fix : diagnostic.fixes) {
      if (!fix.preferred) continue;
      // Whole or not at all: a fix half made is no mend.
      const bool clashes = std::any_of(fix.edits.begin(), fix.edits.end(), [&](const Edit& edit) {
        return std::any_of(taken.begin(), taken.end(), [&](const Edit& other) {
          // Neither edit ends before the other begins, so edits that only touch clash too: columns
          // 3 to 5 and 5 to 7 are not taken together. Comparing within one line is enough, as an
          // edit never spans a newline.
          return other.where.line == edit.where.line && !before(end_of(edit), other.where) &&
                 !before(end_of(other), edit.where);
        });
      });
      if (clashes) continue;
      taken.insert(taken.end(), fix.edits.begin(), fix.edits.end());
      ++preferred.fixes;
    }
  }
  // The edits were gathered in the order of the diagnostics, but apply_edits walks the source once
  // from front to back.
  std::sort(taken.begin(), taken.end(),
            [](const Edit& a, const Edit& b) { return before(a.where, b.where); });
  return preferred;
}

std::string apply_edits(std::span<const std::uint8_t> source, std::span<const Edit> edits) {
  const SourceLines lines(source);
  const std::string_view text = as_text(source);
  std::string result;
  result.reserve(text.size());
  std::size_t copied = 0;
  for (const Edit& edit : edits) {
    // Without the max, an edit beginning before the end of the last one would make `from - copied`
    // wrap to a huge unsigned count.
    const std::size_t from = std::max(lines.offset_of(edit.where), copied);
    const std::size_t to = std::max(lines.offset_of(end_of(edit)), from);
    result.append(text.substr(copied, from - copied));
    result += edit.text;
    copied = to;
  }
  // Whatever stands behind the last edit is kept, the bytes past the compiler's end of input
  // included.
  result.append(text.substr(copied));
  return result;
}

std::size_t note_length_begins(std::string_view text) {
  std::size_t at = 1;
  // Blanks are passed because an accidental may follow them; the loop below gives back those
  // behind the last accidental. "c + 4" goes to 4 and back to 3, and "c 4" goes to 2 and back to
  // 1.
  while (at < text.size() && std::string_view(" \t+-#").find(text[at]) != std::string_view::npos) {
    ++at;
  }
  while (at > 1 && (text[at - 1] == ' ' || text[at - 1] == '\t')) --at;
  return at;
}

namespace {

bool is_digit_char(char c) {
  return c >= '0' && c <= '9';
}

// The count written at `text[at]`, moving `at` behind it; 0 when none is.
std::size_t count_at(std::string_view text, std::size_t& at) {
  std::size_t count = 0;
  std::size_t digits = 0;
  while (at < text.size() && is_digit_char(text[at])) {
    // Digits past the third are read but not added, so a long number cannot overflow.
    if (++digits <= 3) count = count * 10 + static_cast<std::size_t>(text[at] - '0');
    ++at;
  }
  // Four digits or more give a count that the size check in write_out refuses for any passage,
  // since even one byte and its blank double it.
  return digits > 3 ? MOST_WRITTEN_OUT : count;
}

std::string_view trimmed(std::string_view text) {
  const std::size_t from = text.find_first_not_of(" \t");
  if (from == std::string_view::npos) return {};
  return text.substr(from, text.find_last_not_of(" \t") + 1 - from);
}

// The repeat at text[at], its "[", written out into `out`; `at` ends behind it.
bool write_out(std::string_view text, std::size_t& at, std::string& out, std::size_t depth) {
  constexpr std::size_t DEEPEST = 16;
  // Each "[" inside another is one more call, so this bounds the recursion. The outermost has
  // depth 0, which allows 17 levels.
  if (depth > DEEPEST) return false;
  ++at;  // the "["
  const std::size_t count_open = count_at(text, at);
  std::string before;  // the passage, its repeats written out, before a "/"
  std::string after;   // and behind it
  std::string* part = &before;
  bool slash = false;
  for (;;) {
    if (at >= text.size() || text[at] == ';' || text[at] == '\n') return false;
    const char c = text[at];
    if (c == ']') break;
    if (c == '[') {
      // The inner repeat goes straight into the part being read, and `at` comes back behind its
      // count. If it is refused, so is the whole.
      if (!write_out(text, at, *part, depth + 1)) return false;
      continue;
    }
    if (c == '/') {
      if (slash) return false;
      slash = true;
      part = &after;
      ++at;
      continue;
    }
    *part += c;
    ++at;
  }
  ++at;  // the "]"
  const std::size_t count_close = count_at(text, at);
  // A written 0 looks like no count here, so "[c]0" is refused.
  if ((count_open == 0) == (count_close == 0)) return false;  // none, or two
  // One of the two is 0, so the sum is the one that was written.
  const std::size_t count = count_open + count_close;
  const std::string_view first = trimmed(before);
  const std::string_view second = trimmed(after);
  std::string pass(first);
  if (!second.empty()) pass.append(pass.empty() ? "" : " ").append(second);
  // Checked before anything is copied, with one byte added to each pass for the blank between
  // passes.
  if (pass.empty() || count * (pass.size() + 1) > MOST_WRITTEN_OUT) return false;
  const std::size_t start = out.size();
  for (std::size_t k = 0; k < count; ++k) {
    // The last pass stops at the "/": "[c / d]3" becomes "c d c d c".
    const std::string_view shown = k + 1 < count ? std::string_view(pass) : first;
    if (shown.empty()) continue;
    // `out` may already hold the enclosing passage's text, so only what was added since `start`
    // calls for a blank.
    if (out.size() > start) out += ' ';
    out += shown;
  }
  return out.size() <= MOST_WRITTEN_OUT;
}

}  // namespace

std::optional<WrittenOut> written_out(std::string_view text) {
  if (!text.starts_with('[')) return std::nullopt;
  WrittenOut written;
  std::size_t at = 0;
  // A refusal can leave half a passage in written.text, which is dropped with it.
  if (!write_out(text, at, written.text, 0)) return std::nullopt;
  written.replaced = at;
  return written;
}

FixedSource fix_source(std::span<const std::uint8_t> source,
                       const std::function<bool(const Diagnostic&)>& wanted) {
  FixedSource fixed{std::string(as_text(source)), 0};
  for (std::size_t round = 0; round < MOST_FIX_ROUNDS; ++round) {
    // This views fixed.text, which must not change until the edits are made; hence the result goes
    // into `next` first.
    const auto bytes =
        std::span(reinterpret_cast<const std::uint8_t*>(fixed.text.data()), fixed.text.size());
    AnnotatedSource annotated = annotate_source(bytes);
    // Done before the choice, so that a fix nobody wants cannot keep out a wanted one it touches.
    if (wanted)
      std::erase_if(annotated.diagnostics, [&](const Diagnostic& d) { return !wanted(d); });
    const PreferredEdits preferred = preferred_edits(annotated.diagnostics);
    if (preferred.edits.empty()) break;
    std::string next = apply_edits(bytes, preferred.edits);
    if (next == fixed.text) break;  // a fix that changes nothing would come back each round
    fixed.text = std::move(next);
    fixed.fixes += preferred.fixes;
  }
  return fixed;
}

namespace {

// The lines of `text`, each without its newline; a last line without one
// is marked so.
struct DiffLine {
  std::string_view text;
  bool has_newline = true;
};

// Unlike in SourceLines, a final newline opens no further line: "a\n" is one line, and an empty
// text has none.
std::vector<DiffLine> lines_of(std::string_view text) {
  std::vector<DiffLine> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t newline = text.find('\n', at);
    if (newline == std::string_view::npos) {
      lines.push_back({text.substr(at), false});
      break;
    }
    lines.push_back({text.substr(at, newline - at), true});
    at = newline + 1;
  }
  return lines;
}

constexpr std::size_t CONTEXT_LINES = 3;
constexpr std::string_view NO_NEWLINE = "\\ No newline at end of file\n";

void append_line(std::string& diff, char mark, const DiffLine& line) {
  diff += mark;
  diff += line.text;
  diff += '\n';
  if (!line.has_newline) diff += NO_NEWLINE;
}

// "@@ -from,count +from,count @@" for `count` lines from line `from` (from 0).
void append_hunk_head(std::string& diff, std::size_t from, std::size_t count) {
  // One range serves both sides, because old and new lines pair off one to one.
  const std::string range = std::to_string(from + 1) + "," + std::to_string(count);
  diff += "@@ -" + range + " +" + range + " @@\n";
}

}  // namespace

std::string unified_diff(std::string_view before_text, std::string_view after_text,
                         std::string_view name) {
  const std::vector<DiffLine> old_lines = lines_of(before_text);
  const std::vector<DiffLine> new_lines = lines_of(after_text);
  // Line k is compared with line k and no moved lines are looked for, so both texts need the same
  // number of lines.
  const std::size_t count = std::min(old_lines.size(), new_lines.size());
  const auto differs = [&](std::size_t k) {
    return old_lines[k].text != new_lines[k].text ||
           old_lines[k].has_newline != new_lines[k].has_newline;
  };
  std::string diff;
  std::size_t k = 0;
  while (k < count) {
    if (!differs(k)) {
      ++k;
      continue;
    }
    // A hunk: from three lines before the first change to three behind the
    // last change that lies within six lines of the one before it.
    const std::size_t from = k > CONTEXT_LINES ? k - CONTEXT_LINES : 0;
    std::size_t last = k;
    // `last` moves on with each change found, and the reach moves with it. Counted from 0, changes
    // at 10 and 16 share one hunk, 7 to 19; changes at 10 and 17 make two, 7 to 13 and 14 to 20,
    // which do not overlap.
    for (std::size_t j = k + 1; j < count && j <= last + 2 * CONTEXT_LINES; ++j) {
      if (differs(j)) last = j;
    }
    const std::size_t to = std::min(count, last + CONTEXT_LINES + 1);
    if (diff.empty()) diff = "--- a/" + std::string(name) + "\n+++ b/" + std::string(name) + "\n";
    append_hunk_head(diff, from, to - from);
    for (std::size_t j = from; j < to;) {
      if (!differs(j)) {
        append_line(diff, ' ', old_lines[j++]);
        continue;
      }
      // A run of changed lines: all the old ones, then all the new ones.
      std::size_t run = j;
      while (run < to && differs(run)) ++run;
      for (std::size_t i = j; i < run; ++i) append_line(diff, '-', old_lines[i]);
      for (std::size_t i = j; i < run; ++i) append_line(diff, '+', new_lines[i]);
      j = run;
    }
    k = to;
  }
  return diff;
}

}  // namespace kvmc

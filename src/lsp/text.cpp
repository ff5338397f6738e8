// UTF-16 units of UTF-8 text, the escape of bytes that are not UTF-8, and the
// editor's lines beside the reader's.
#include "lsp/text.hpp"

#include <algorithm>
#include <cstdint>

#include "support/utf8.hpp"

namespace kvmc::lsp {

namespace {

bool is_continuation(unsigned char byte) {
  return byte >= 0x80 && byte <= 0xBF;
}

}  // namespace

CharSize char_at(std::string_view text, std::size_t at) {
  const Utf8Sequence sequence = utf8_at(text, at);
  // The default of one byte and one unit keeps every loop that steps by `bytes` moving, even at a
  // byte that begins no valid sequence.
  if (sequence.length == 0) return {};
  return {sequence.length, sequence.length == 4 ? 2u : 1u};
}

std::size_t units_between(std::string_view text, std::size_t from, std::size_t to) {
  std::size_t units = 0;
  for (std::size_t at = from; at < to && at < text.size();) {
    const CharSize size = char_at(text, at);
    units += size.units;
    at += size.bytes;
  }
  return units;
}

// A byte 80..BF becomes EE BE byte, a byte C0..FF becomes EE BF byte-40:
// U+EF80 + (byte - 80).
std::string escape_bytes(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const CharSize size = char_at(text, at);
    const auto byte = static_cast<unsigned char>(text[at]);
    // Valid one-byte characters all lie below 0x80, so a size of one with the high bit set can
    // only be a byte outside valid UTF-8.
    if (size.bytes == 1 && byte >= 0x80) {
      escaped += '\xEE';
      escaped += byte < 0xC0 ? '\xBE' : '\xBF';
      // Taking 0x40 off brings C0..FF into the continuation range 80..BF: E9 is written as EE BF
      // A9, which is U+EFE9.
      escaped += static_cast<char>(byte < 0xC0 ? byte : byte - 0x40);
    } else {
      escaped.append(text.substr(at, size.bytes));
    }
    at += size.bytes;
  }
  return escaped;
}

// Works in place: three bytes shrink to one, so `out` never passes `at` and no unread byte is
// overwritten. Near the end a missing byte reads as 0, which matches no escape, so a cut-off
// sequence is copied unchanged.
void restore_bytes(std::string& text) {
  std::size_t out = 0;
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char second =
        at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
    const unsigned char third = at + 2 < text.size() ? static_cast<unsigned char>(text[at + 2]) : 0;
    if (text[at] == '\xEE' && (second == 0xBE || second == 0xBF) && is_continuation(third)) {
      text[out++] = static_cast<char>(second == 0xBE ? third : third + 0x40);
      at += 3;
    } else {
      text[out++] = text[at++];
    }
  }
  text.resize(out);
}

// The start of the line behind the last indexed one is kept too: it ends
// that line.
LineIndex::LineIndex(std::string_view text, std::size_t through) : text_(text) {
  starts_.push_back(0);
  // Most texts break their lines with "\n" alone: those are found a line at
  // a time, the rest a byte at a time.
  if (text.find('\r') == std::string_view::npos) {
    // Counted first, so a long text's index is made once, not doubled as it grows.
    const std::string_view counted = text.substr(0, std::min(through, text.size()));
    starts_.reserve(static_cast<std::size_t>(std::count(counted.begin(), counted.end(), '\n')) + 2);
    for (std::size_t at = text.find('\n');
         at != std::string_view::npos && starts_.back() <= through; at = text.find('\n', at + 1)) {
      starts_.push_back(at + 1);
    }
    return;
  }
  for (std::size_t at = 0; at < text.size() && starts_.back() <= through; ++at) {
    const char c = text[at];
    if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
    if (c == '\r' || c == '\n') starts_.push_back(at + 1);
  }
}

std::size_t LineIndex::line_end(std::size_t line) const {
  if (line + 1 >= starts_.size()) return text_.size();
  std::size_t end = starts_[line + 1] - 1;  // on the break's last byte
  // The check against the line's start keeps a text that opens with "\n" from being read in front
  // of its first byte.
  if (text_[end] == '\n' && end > starts_[line] && text_[end - 1] == '\r') --end;
  return end;
}

std::size_t LineIndex::offset_of(Position position) const {
  if (position.line >= starts_.size()) return text_.size();
  const std::size_t end = line_end(position.line);
  std::size_t at = starts_[position.line];
  for (std::size_t units = 0; at < end;) {
    const CharSize size = char_at(text_, at);
    // With a two-unit character at column 0, column 1 gives 0 + 2 > 1 and stops at its first byte.
    if (units + size.units > position.character) break;
    units += size.units;
    at += size.bytes;
  }
  return std::min(at, end);
}

Position LineIndex::position_of(std::size_t offset) const {
  offset = std::min(offset, text_.size());
  // The first start beyond the offset belongs to the next line, so an offset equal to a start
  // counts as column 0 of that line.
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
  const auto line = static_cast<std::size_t>(after - starts_.begin()) - 1;
  // An offset within the line break, such as on the "\n" of "\r\n", is reported as the line's end.
  const std::size_t to = std::min(offset, line_end(line));
  return {line, units_between(text_, starts_[line], to)};
}

Range TextPlaces::range_of(SourcePosition where, std::size_t length) const {
  const std::size_t from = source_.offset_of(where);
  const std::size_t to = source_.offset_of({where.line, where.column + length});
  return {editor_.position_of(from), editor_.position_of(to)};
}

Range TextPlaces::range_to_line_end(SourcePosition where, std::size_t last_line) const {
  // SIZE_MAX is a column beyond any line, so the lookup is cut at the end of `last_line`.
  const std::size_t to = source_.offset_of({last_line, SIZE_MAX});
  return {editor_.position_of(source_.offset_of(where)), editor_.position_of(to)};
}

SourcePosition TextPlaces::source_position(Position position) const {
  return source_.position_of(editor_.offset_of(position));
}

}  // namespace kvmc::lsp

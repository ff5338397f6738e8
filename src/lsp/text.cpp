// UTF-8 read byte by byte, so that no byte sequence can fail, and the two
// ways of counting lines over the same bytes.
#include "lsp/text.hpp"

#include <algorithm>
#include <cstdint>

namespace kvmc::lsp {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr char END_OF_INPUT = 0x1A;  // Ctrl-Z: the compiler reads nothing behind it

bool is_continuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
  return byte >= low && byte <= high;
}

}  // namespace

CharSize char_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {};
  // The sequence's length and the range of its second byte, which rules out
  // overlong forms, surrogates and code points past U+10FFFF.
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {};
  }
  if (text.size() - at < length) return {};
  if (!is_continuation(static_cast<unsigned char>(text[at + 1]), low, high)) return {};
  for (std::size_t i = 2; i < length; ++i) {
    if (!is_continuation(static_cast<unsigned char>(text[at + i]))) return {};
  }
  return {length, length == 4 ? 2u : 1u};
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

bool is_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const CharSize size = char_at(text, at);
    if (size.bytes == 1) return false;
    at += size.bytes;
  }
  return true;
}

// A byte 80..BF becomes EE BE byte, a byte C0..FF becomes EE BF byte-40:
// U+EF80 + (byte - 80).
std::string escape_bytes(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const CharSize size = char_at(text, at);
    const auto byte = static_cast<unsigned char>(text[at]);
    if (size.bytes == 1 && byte >= 0x80) {
      escaped += '\xEE';
      escaped += byte < 0xC0 ? '\xBE' : '\xBF';
      escaped += static_cast<char>(byte < 0xC0 ? byte : byte - 0x40);
    } else {
      escaped.append(text.substr(at, size.bytes));
    }
    at += size.bytes;
  }
  return escaped;
}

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

LineIndex::LineIndex(std::string_view text) : text_(text) {
  starts_.push_back(0);
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
    if (c == '\r' || c == '\n') starts_.push_back(at + 1);
  }
}

std::size_t LineIndex::line_end(std::size_t line) const {
  if (line + 1 >= starts_.size()) return text_.size();
  std::size_t end = starts_[line + 1] - 1;  // on the break's last byte
  if (text_[end] == '\n' && end > starts_[line] && text_[end - 1] == '\r') --end;
  return end;
}

std::size_t LineIndex::offset_of(Position position) const {
  if (position.line >= starts_.size()) return text_.size();
  const std::size_t end = line_end(position.line);
  std::size_t at = starts_[position.line];
  for (std::size_t units = 0; at < end;) {
    const CharSize size = char_at(text_, at);
    if (units + size.units > position.character) break;
    units += size.units;
    at += size.bytes;
  }
  return std::min(at, end);
}

Position LineIndex::position_of(std::size_t offset) const {
  offset = std::min(offset, text_.size());
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
  const auto line = static_cast<std::size_t>(after - starts_.begin()) - 1;
  const std::size_t to = std::min(offset, line_end(line));
  return {line, units_between(text_, starts_[line], to)};
}

SourceLines::SourceLines(std::string_view text) : text_(text) {
  if (text.starts_with(BYTE_ORDER_MARK)) mark_ = BYTE_ORDER_MARK.size();
  starts_.push_back(0);
  for (std::size_t at = text.find('\n'); at != std::string_view::npos;
       at = text.find('\n', at + 1)) {
    starts_.push_back(at + 1);
  }
}

std::size_t SourceLines::content_start(std::size_t line) const {
  return line == 1 ? mark_ : starts_[line - 1];
}

std::size_t SourceLines::content_end(std::size_t line) const {
  return line < starts_.size() ? starts_[line] - 1 : text_.size();
}

std::size_t SourceLines::offset_of(SourcePosition where) const {
  if (where.line == 0) return 0;
  if (where.line > starts_.size()) return text_.size();
  const std::size_t end = content_end(where.line);
  std::size_t at = content_start(where.line);
  // Columns count the bytes the compiler kept: every CR is skipped.
  for (std::size_t column = 1; at < end; ++at) {
    if (text_[at] == '\r') continue;
    if (column == where.column) break;
    ++column;
  }
  return at;
}

SourcePosition SourceLines::position_of(std::size_t offset) const {
  offset = std::min(offset, text_.size());
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
  const auto line = static_cast<std::size_t>(after - starts_.begin());
  const std::size_t start = content_start(line);
  if (offset < start) return {line, 1};  // inside the byte-order mark
  const auto dropped = static_cast<std::size_t>(
      std::count(text_.begin() + static_cast<std::ptrdiff_t>(start),
                 text_.begin() + static_cast<std::ptrdiff_t>(offset), '\r'));
  return {line, offset - start - dropped + 1};
}

std::string SourceLines::text_of(std::size_t line) const {
  std::string text;
  if (line == 0 || line > starts_.size()) return text;
  for (std::size_t at = content_start(line), end = content_end(line); at < end; ++at) {
    if (text_[at] == END_OF_INPUT) break;
    if (text_[at] != '\r') text += text_[at];
  }
  return text;
}

Range TextPlaces::range_of(SourcePosition where, std::size_t length) const {
  const std::size_t from = source_.offset_of(where);
  const std::size_t to = source_.offset_of({where.line, where.column + length});
  return {editor_.position_of(from), editor_.position_of(to)};
}

Range TextPlaces::range_to_line_end(SourcePosition where, std::size_t last_line) const {
  const std::size_t to = source_.offset_of({last_line, SIZE_MAX});
  return {editor_.position_of(source_.offset_of(where)), editor_.position_of(to)};
}

SourcePosition TextPlaces::source_position(Position position) const {
  return source_.position_of(editor_.offset_of(position));
}

}  // namespace kvmc::lsp

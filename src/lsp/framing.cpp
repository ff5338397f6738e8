// Header lines read a byte at a time, so the reader never takes a byte that
// belongs to the next message; bodies read whole.
#include "lsp/framing.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

#include "songfile/words.hpp"

namespace kvmc::lsp {

namespace {

constexpr std::string_view CONTENT_LENGTH = "content-length";

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return words::lower(x) == words::lower(y);
         });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// One header line without its line break.
struct HeaderLine {
  std::string text;
  bool complete = false;  // its "\n" was read
  bool too_long = false;
};

HeaderLine read_header_line(std::streambuf& in, std::string prefix) {
  HeaderLine line{std::move(prefix)};
  for (;;) {
    const int c = in.sbumpc();
    if (c == std::streambuf::traits_type::eof()) return line;
    if (c == '\n') {
      if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
      line.complete = true;
      return line;
    }
    if (line.text.size() + 1 >= MAX_HEADER_LINE) {
      line.too_long = true;
      return line;
    }
    line.text += static_cast<char>(c);
  }
}

// The value of a Content-Length field: decimal digits only.
std::optional<std::size_t> length_value(std::string_view text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

Frame MessageReader::problem(std::string text) {
  resynchronize_ = true;
  return {Frame::Kind::PROBLEM, {}, std::move(text)};
}

// Consumes the input up to and including the next "Content-Length" (in any
// case); false when the input ends first.
bool MessageReader::skip_to_header() {
  std::size_t matched = 0;
  while (matched < CONTENT_LENGTH.size()) {
    const int c = in_.sbumpc();
    if (c == std::streambuf::traits_type::eof()) return false;
    // The name repeats none of its beginnings, so a mismatch restarts the match here.
    if (words::lower(static_cast<char>(c)) == CONTENT_LENGTH[matched]) {
      ++matched;
    } else {
      matched = words::lower(static_cast<char>(c)) == CONTENT_LENGTH[0] ? 1 : 0;
    }
  }
  return true;
}

Frame MessageReader::next() {
  if (ended_) return {};
  std::string first_line;
  if (resynchronize_) {
    if (!skip_to_header()) {
      ended_ = true;
      return {};
    }
    resynchronize_ = false;
    first_line = "Content-Length";
  }
  std::optional<std::size_t> length;
  std::size_t lines = 0;
  bool any_byte = !first_line.empty();
  for (;;) {
    HeaderLine line = read_header_line(in_, std::move(first_line));
    first_line.clear();
    any_byte = any_byte || line.complete || !line.text.empty();
    if (line.too_long) return problem("a header line is longer than 4096 bytes");
    if (!line.complete) {
      ended_ = true;
      if (!any_byte) return {};
      return {Frame::Kind::PROBLEM, {}, "the input ended inside a message header"};
    }
    if (line.text.empty()) {
      if (lines == 0) continue;  // stray line breaks between messages
      break;
    }
    if (++lines > MAX_HEADER_LINES) return problem("a header has more than 32 lines");
    const std::size_t colon = line.text.find(':');
    if (colon == std::string::npos) return problem("a header line has no ':'");
    const std::string_view name = trimmed(std::string_view(line.text).substr(0, colon));
    if (!same_name(name, CONTENT_LENGTH)) continue;  // Content-Type and others
    if (length) return problem("a header has two Content-Length fields");
    length = length_value(trimmed(std::string_view(line.text).substr(colon + 1)));
    if (!length) return problem("Content-Length is not a decimal number");
    if (*length > max_content_length_) {
      return problem("Content-Length is over the limit of " + std::to_string(max_content_length_) +
                     " bytes");
    }
  }
  if (!length) return problem("a header has no Content-Length");
  // Read in pieces, so that a header promising much more than comes costs
  // only what does come.
  constexpr std::size_t PIECE = std::size_t{64} * 1024;
  Frame frame{Frame::Kind::MESSAGE, {}, {}};
  while (frame.body.size() < *length) {
    const std::size_t got = frame.body.size();
    frame.body.resize(got + std::min(PIECE, *length - got));
    const std::streamsize more =
        in_.sgetn(frame.body.data() + got, static_cast<std::streamsize>(frame.body.size() - got));
    frame.body.resize(got + static_cast<std::size_t>(std::max<std::streamsize>(more, 0)));
    if (more <= 0) break;
  }
  if (frame.body.size() < *length) {
    ended_ = true;
    return {Frame::Kind::PROBLEM,
            {},
            "the input ended " + std::to_string(frame.body.size()) + " bytes into a body of " +
                std::to_string(*length)};
  }
  return frame;
}

std::string framed(std::string_view body) {
  std::string text = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  text += body;
  return text;
}

}  // namespace kvmc::lsp

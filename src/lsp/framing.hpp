// The protocol's framing: each message is a header block ("Content-Length:
// N", other fields ignored, each line ended by CR LF, then an empty line)
// followed by exactly N bytes of JSON.
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>

namespace kvmc::lsp {

inline constexpr std::size_t MAX_CONTENT_LENGTH = std::size_t{64} * 1024 * 1024;
inline constexpr std::size_t MAX_HEADER_LINE = 4096;  // bytes, the line break included
inline constexpr std::size_t MAX_HEADER_LINES = 32;

struct Frame {
  enum class Kind : unsigned char {
    MESSAGE,  // `body` holds the message's bytes
    PROBLEM,  // a malformed frame; `problem` says what was wrong
    END,      // the input ended between messages
  };
  Kind kind = Kind::END;
  std::string body;
  std::string problem;
};

// Reads frames one at a time from `in`, taking exactly the bytes a header
// promises. After a malformed header it skips to the next "Content-Length",
// so one bad frame costs one problem and the stream goes on.
class MessageReader {
 public:
  explicit MessageReader(std::streambuf& in, std::size_t max_content_length = MAX_CONTENT_LENGTH)
      : in_(in), max_content_length_(max_content_length) {}

  Frame next();
  // Whether more of the input is there to be read without waiting for it.
  bool waiting() const { return !ended_ && in_.in_avail() > 0; }

 private:
  Frame problem(std::string text);
  bool skip_to_header();

  std::streambuf& in_;
  std::size_t max_content_length_;
  bool resynchronize_ = false;  // a malformed header was met: look for the next one
  bool ended_ = false;
};

// The framed form of `body`: its header and its bytes.
std::string framed(std::string_view body);

}  // namespace kvmc::lsp

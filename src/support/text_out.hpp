// Where a program's text goes: a string, or an open file such as standard
// output. Not iostreams: their start-up (the locale with all its facets, the
// eight standard streams and their buffers) costs a short command more than
// its own work, and none of their formatting is needed here.
#pragma once

#include <array>
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kvmc {

class TextOut {
 public:
  TextOut() = default;
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;
  virtual ~TextOut() = default;

  virtual void write(std::string_view text) = 0;
  // Hands on what is held back; false once anything written was lost.
  virtual bool flush() { return true; }

  TextOut& operator<<(std::string_view text) {
    write(text);
    return *this;
  }
  TextOut& operator<<(char c) {
    write({&c, 1});
    return *this;
  }
  // Numbers in decimal; a char is a character, a bool is not taken.
  template <std::integral Number>
  requires(!std::same_as<Number, char> && !std::same_as<Number, bool>) TextOut& operator<<(
      Number number) {
    std::array<char, 24> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), number);
    write({digits.data(), static_cast<std::size_t>(result.ptr - digits.data())});
    return *this;
  }
};

// `numerator / denominator` (both at least 0, the denominator above 0) with at
// most three decimals and no trailing zeros: "8", "8.5", "0.625". The digits
// are those printf's "%.3f" gives for the quotient as a double, worked out in
// integers, without the floating-point formatter's code and tables.
std::string decimal_text(std::int64_t numerator, std::int64_t denominator);

// Text kept in memory (tests, and text built before it is shown).
class StringOut final : public TextOut {
 public:
  void write(std::string_view text) override { text_ += text; }
  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

// Text written to an open file descriptor, which it does not own. Held back
// until the buffer fills or flush(); LINES also hands on each write that ends
// a line, as a terminal's reader expects of messages. A failed write keeps
// the first reason and drops what follows, so flush() can tell of it.
class FileOut final : public TextOut {
 public:
  enum class Buffering : unsigned char { FULL, LINES };
  static constexpr std::size_t BUFFER_SIZE = std::size_t{64} * 1024;

  explicit FileOut(int fd, Buffering buffering = Buffering::FULL)
      : fd_(fd), buffering_(buffering) {}
  ~FileOut() override { flush(); }

  void write(std::string_view text) override;
  bool flush() override;
  // The system's error number of the first failed write, or 0.
  int error() const { return error_; }

 private:
  int fd_;
  Buffering buffering_;
  std::string held_;
  int error_ = 0;
};

}  // namespace kvmc

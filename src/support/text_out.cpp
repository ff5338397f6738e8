// Text to an open file descriptor, held back in one buffer.
#include "support/text_out.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "support/output_file.hpp"

namespace kvmc {

void FileOut::write(std::string_view text) {
  if (error_ != 0) return;
  const bool ends_line = buffering_ == Buffering::LINES && !text.empty() && text.back() == '\n';
  if (held_.size() + text.size() > BUFFER_SIZE || (ends_line && held_.empty())) {
    if (!flush()) return;
    if (text.size() >= BUFFER_SIZE || ends_line) {
      error_ = write_all(fd_, text);  // not copied for nothing
      return;
    }
  }
  held_ += text;
  if (ends_line) flush();
}

bool FileOut::flush() {
  if (!held_.empty()) {
    error_ = write_all(fd_, held_);
    held_.clear();
  }
  return error_ == 0;
}

std::string decimal_text(std::int64_t numerator, std::int64_t denominator) {
  const double quotient = static_cast<double>(numerator) / static_cast<double>(denominator);
  // The double is mantissa * 2^-shift exactly, the mantissa of 53 bits.
  constexpr int MANTISSA_BITS = 53;
  int exponent = 0;
  const double fraction = std::frexp(quotient, &exponent);
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, MANTISSA_BITS));
  const int shift = MANTISSA_BITS - exponent;
  std::array<char, 32> digits{};
  if (shift <= 0) {  // a whole number, too large to count in thousandths
    const auto whole = static_cast<std::uint64_t>(quotient);
    return {digits.data(), std::to_chars(digits.data(), digits.data() + digits.size(), whole).ptr};
  }
  std::uint64_t thousandths = 0;  // the quotient in thousandths, rounded half to even
  if (shift < 64) {
    const std::uint64_t scaled = mantissa * 1000;  // below 2^63
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    const std::uint64_t rest = scaled & ((half << 1) - 1);
    thousandths = scaled >> shift;
    if (rest > half || (rest == half && thousandths % 2 == 1)) ++thousandths;
  }  // else less than half a thousandth: 0
  char* end = std::to_chars(digits.data(), digits.data() + digits.size(), thousandths / 1000).ptr;
  const std::uint64_t decimals = thousandths % 1000;
  if (decimals != 0) {
    *end++ = '.';
    const std::array<char, 3> places = {static_cast<char>('0' + decimals / 100),
                                        static_cast<char>('0' + decimals / 10 % 10),
                                        static_cast<char>('0' + decimals % 10)};
    std::size_t shown = places.size();
    while (places[shown - 1] == '0') --shown;  // not all three: decimals is not 0
    end = std::copy_n(places.begin(), shown, end);
  }
  return {digits.data(), end};
}

}  // namespace kvmc

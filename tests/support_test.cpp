// The ground floor: UTF-8 read one sequence at a time, numbers spelled out
// byte by byte, and text written to a string or an open file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "support/bytes.hpp"
#include "support/output_file.hpp"
#include "support/text_out.hpp"
#include "support/utf8.hpp"
#include "test_support.hpp"

namespace kvmc {
namespace {

TEST(Utf8, EachSequenceItsLengthOrNone) {
  struct Case {
    std::string_view bytes;
    std::size_t length;
    char32_t code;
  };
  const Case cases[] = {
      {"a", 1, 'a'},
      {"\x7F", 1, 0x7F},
      {"\xC3\xA9", 2, 0xE9},
      {"\xE2\x99\xAA", 3, 0x266A},
      {"\xF0\x9F\x8E\xB5", 4, 0x1F3B5},
      {"\xEF\xBF\xBF", 3, 0xFFFF},  // valid UTF-8; XML is the roll's business
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\x80", 0, 0},      // a continuation byte alone
      {"\xC0\xAF", 0, 0},  // overlong
      {"\xC1\xBF", 0, 0},
      {"\xE0\x9F\xBF", 0, 0},      // overlong, three bytes
      {"\xED\xA0\x80", 0, 0},      // a surrogate
      {"\xF0\x8F\xBF\xBF", 0, 0},  // overlong, four bytes
      {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},
      {"\xC3", 0, 0},  // cut short
      {"\xE2\x99", 0, 0},
      {"\xE2\x99\x41", 0, 0},  // a third byte that continues nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test::hex(test::as_bytes(c.bytes)));
    const Utf8Sequence sequence = utf8_at(c.bytes, 0);
    EXPECT_EQ(sequence.length, c.length);
    if (c.length != 0) {
      EXPECT_EQ(sequence.code, c.code);
    }
  }
}

TEST(Utf8, WholeTextsReadToTheirEndAndNoFurther) {
  EXPECT_TRUE(is_utf8(""));
  EXPECT_TRUE(is_utf8("a\xC3\xA9 \xF0\x9F\x8E\xB5"));
  EXPECT_FALSE(is_utf8("a\xFF"));
  EXPECT_FALSE(is_utf8("\xC3\xA9\xC3"));
  // The bytes behind a view are not its text.
  EXPECT_TRUE(is_utf8(std::string_view("ab\xFF", 2)));
  EXPECT_TRUE(is_utf8(std::string_view("\xC3\xA9\xC3", 2)));
}

TEST(Bytes, EachOrderByteForByte) {
  std::vector<std::uint8_t> out;
  append_le16(out, 0x1234);
  append_le32(out, 0x89ABCDEF);
  append_be16(out, 0x1234);
  append_be24(out, 0x56789A);
  append_be32(out, 0x89ABCDEF);
  EXPECT_EQ(test::hex(out), "34 12 EF CD AB 89 12 34 56 78 9A 89 AB CD EF");
  std::uint8_t word[2] = {};
  put_le16_signed(word, -2);
  EXPECT_EQ(test::hex(word), "FE FF");
  EXPECT_EQ(get_le16_signed(word), -2);
  put_u16(word, 0xA55A);
  EXPECT_EQ(get_u16(word), 0xA55A);
  std::uint8_t four[4] = {};
  put_be32(four, 0x01020304);
  EXPECT_EQ(test::hex(four), "01 02 03 04");
}

// Numbers in decimal whatever their type; a char as itself.
TEST(TextOut, NumbersAndCharacters) {
  StringOut out;
  out << "n=" << -42 << ' ' << std::numeric_limits<std::uint64_t>::max() << ' '
      << std::numeric_limits<std::int64_t>::min() << ' ' << std::size_t{0} << ' '
      << std::uint8_t{200} << '\n';
  EXPECT_EQ(out.str(), "n=-42 18446744073709551615 -9223372036854775808 0 200\n");
}

// The spelling printf's "%.3f" gives, its trailing zeros dropped, over whole
// notes (192 ticks) and the bars of meters, 5/4's among them, whose
// thousandths can tie: 12 / 192 is 0.0625 exactly (to even: 0.062), while
// 9 / 720 is 0.0125 only nearly (the double is above it: 0.013).
TEST(TextOut, DecimalsAsPrintfSpellsThem) {
  const auto printed = [](std::int64_t numerator, std::int64_t denominator) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.3f",
                  static_cast<double>(numerator) / static_cast<double>(denominator));
    std::string number = text.data();
    while (number.back() == '0') number.pop_back();
    if (number.back() == '.') number.pop_back();
    return number;
  };
  EXPECT_EQ(decimal_text(12, 192), "0.062");
  EXPECT_EQ(decimal_text(9, 720), "0.013");
  EXPECT_EQ(decimal_text(1728, 192), "9");
  EXPECT_EQ(decimal_text(0, 192), "0");
  for (const std::int64_t denominator : {1, 3, 12, 144, 192, 240, 576, 720, 960, 12288}) {
    for (std::int64_t numerator = 0; numerator < 20000; ++numerator) {
      ASSERT_EQ(decimal_text(numerator, denominator), printed(numerator, denominator))
          << numerator << " / " << denominator;
    }
    for (const std::int64_t large : {std::int64_t{4193280}, std::int64_t{1} << 40,
                                     (std::int64_t{1} << 53) + 1, std::int64_t{1} << 62}) {
      ASSERT_EQ(decimal_text(large, denominator), printed(large, denominator))
          << large << " / " << denominator;
    }
  }
}

// What is read back from a pipe, without blocking.
std::string drain(int fd) {
  std::string got;
  char bytes[4096];
  for (;;) {
    const ssize_t n = ::read(fd, bytes, sizeof bytes);
    if (n <= 0) return got;
    got.append(bytes, static_cast<std::size_t>(n));
  }
}

// Held back until flushed, a full buffer or (for messages) a line's end;
// whatever the sizes, the bytes arrive whole and in order.
TEST(TextOut, FileOutHoldsBackAndKeepsOrder) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
  ASSERT_GE(::fcntl(ends[1], F_SETFL, 0), 0);  // the writer blocks, as standard output does
  ASSERT_GE(::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20), 0);
  {
    FileOut messages(ends[1], FileOut::Buffering::LINES);
    messages << "kvmtool: "
             << "half";
    EXPECT_EQ(drain(ends[0]), "");
    messages << " a line\n";
    EXPECT_EQ(drain(ends[0]), "kvmtool: half a line\n");
  }
  std::string expected;
  {
    FileOut out(ends[1]);
    const std::string big(FileOut::BUFFER_SIZE + 10, 'b');
    for (const std::string_view piece : {std::string_view("one\n"), std::string_view(big),
                                         std::string_view("two\n"), std::string_view("three")}) {
      out << piece;
      expected += piece;
    }
    for (int i = 0; i < 20000; ++i) {  // several buffers' worth of small writes
      out << i << '\n';
      expected += std::to_string(i) + "\n";
    }
    EXPECT_TRUE(out.flush());
    EXPECT_EQ(out.error(), 0);
  }
  EXPECT_EQ(drain(ends[0]), expected);
  ::close(ends[0]);
  ::close(ends[1]);
}

// A write that fails is remembered with its reason, and flush says so.
TEST(TextOut, FileOutTellsOfALostWrite) {
  test::TempDir dir;
  const int full = ::open(test::device_in(dir.path(), "full").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  FileOut out(full);
  out << "lost\n";
  EXPECT_FALSE(out.flush());
  EXPECT_EQ(out.error(), ENOSPC);
  out << "and what follows";
  EXPECT_FALSE(out.flush());
  EXPECT_EQ(write_all(full, "x"), ENOSPC);
  ::close(full);
}

}  // namespace
}  // namespace kvmc

// The ground floor: UTF-8 read one sequence at a time, and numbers spelled
// out byte by byte.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "support/bytes.hpp"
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

}  // namespace
}  // namespace kvmc

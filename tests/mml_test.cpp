// The MML tokenizer, token by token, and the channel event code, byte for byte.
#include <gtest/gtest.h>

#include <sstream>

#include "compile/compile.hpp"
#include "mml/generator.hpp"
#include "mml/tokenizer.hpp"
#include "support/error.hpp"
#include "test_support.hpp"

namespace kvmc {
namespace {

using test::hex;

// "3/C/1/8/1/1 at 4": status/command/modifier/number/dots/length kind, cursor.
// Statuses whose fields carry nothing show the status alone; a "[" its count.
std::string describe(const Token& token, std::ptrdiff_t cursor) {
  std::ostringstream out;
  const int status = static_cast<int>(token.status);
  out << status;
  if (status == 3) {
    out << '/' << static_cast<char>(token.command) << '/' << token.modifier << '/' << token.number
        << '/' << token.dots << '/' << token.length_kind;
  } else if (status == 5 || status == 6) {
    out << '/' << static_cast<char>(token.command) << '/';
    if (token.modifier != 0) {
      out << "0x" << std::hex << std::uppercase << token.modifier << std::dec;
    } else {
      out << 0;
    }
    out << '/' << token.number << '/' << token.dots << '/' << token.length_kind;
  } else if (status == 9) {
    out << " n=" << token.number;
  }
  out << " at " << cursor;
  return out.str();
}

// Tokens up to and including the first status 0 or 1. An expected token
// without " at " leaves the cursor unchecked.
void expect_tokens(const std::string& text, const std::vector<std::string>& expected) {
  SCOPED_TRACE("text: \"" + text + "\"");
  SourceLine line = line_over(text);
  Token token;
  std::vector<std::string> got;
  for (;;) {
    const TokenStatus status = next_token(token, line);
    got.push_back(describe(token, line.cursor - line.text_start));
    if (status == TokenStatus::TOKEN_END || status == TokenStatus::TOKEN_ERROR) break;
    ASSERT_LT(got.size(), 100u) << "no end";
  }
  ASSERT_EQ(got.size(), expected.size()) << ::testing::PrintToString(got);
  for (std::size_t i = 0; i < got.size(); ++i) {
    const bool with_cursor = expected[i].find(" at ") != std::string::npos;
    EXPECT_EQ(with_cursor ? got[i] : got[i].substr(0, got[i].find(" at ")), expected[i])
        << "token " << i;
  }
}

TEST(Tokenizer, TokenTable) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"c4", {"3/C/0/4/0/1", "0"}},
      {"C#8.", {"3/C/1/8/1/1", "0"}},
      {"d-+-%12..", {"3/D/-1/12/2/2", "0"}},
      {"e .", {"3/E/0/0/1/0", "0"}},
      {"C # 4 .", {"3/C/1/4/1/1", "0"}},
      {"C#4.", {"3/C/1/4/1/1", "0"}},
      {"c4 . .", {"3/C/0/4/2/1", "0"}},
      {"c4 d", {"3/C/0/4/0/1 at 3", "3/D/0/0/0/0", "0"}},
      {"c 4", {"3/C/0/4/0/1", "0"}},
      {"r--", {"3/R/-2/0/0/0", "0"}},
      {"^.", {"3/^/0/0/1/0", "0"}},
      {"l%-5", {"3/L/0/-5/0/2", "0"}},
      {"c% 4", {"3/C/0/4/0/2", "0"}},
      {"c40000", {"3/C/0/-25536/0/1", "0"}},
      {"c1000000", {"3/C/0/16960/0/1", "0"}},
      {"o5>c", {"5/O/0/5/0/0 at 2", "4", "3/C/0/0/0/0", "0"}},
      {"v~12 v-3 v 5", {"5/V/0x7E/12/0/0", "5/V/0/-3/0/0", "5/V/0/5/0/0", "0"}},
      {"T -5", {"5/T/0/-5/0/0", "0"}},
      {"T70000", {"5/T/0/4464/0/0", "0"}},
      {"@s1,2", {"6/@/0x53/1/2/0", "0"}},
      {"@ s 1 , 2", {"6/@/0x53/1/2/0", "0"}},
      {"@N3 @7 @-3", {"5/@/0x4E/3/0/0", "5/@/0/7/0/0", "5/@/0/-3/0/0", "0"}},
      {"@a1 @P2 \\~3 s4 p~5 k6 q7",
       {"5/@/0x41/1/0/0", "5/@/0x50/2/0/0", "5/\\/0x7E/3/0/0", "5/S/0/4/0/0", "5/P/0x7E/5/0/0",
        "5/K/0/6/0/0", "5/Q/0/7/0/0", "0"}},
      {"[3 c ] /", {"9 n=3 at 2", "3/C/0/0/0/0", "10", "11", "0"}},
      {"[c", {"9 n=2 at 1", "3/C/0/0/0/0", "0"}},
      {"\"c\"", {"2", "3/C/0/0/0/0", "2", "0"}},
      {"&_", {"7", "8", "0"}},
      {"<>{}()*!|`", {"4", "4", "4", "4", "4", "4", "4", "4", "4", "4", "0"}},
      {"c;d", {"3/C/0/0/0/0", "0 at 2"}},
      {"", {"0 at 1"}},
      {" \t\n", {"0 at 4"}},
      {"c#4#", {"3/C/1/4/0/1", "1 at 4"}},
      {"c.4", {"3/C/0/0/1/0", "1 at 3"}},
      {"r4 8", {"3/R/0/4/0/1", "1 at 4"}},
      {"c4%8", {"3/C/0/4/0/1", "1 at 3"}},
      {"c%8 4", {"3/C/0/8/0/2", "1 at 5"}},
      {"c%", {"1 at 2"}},
      {"c%- 4", {"1 at 2"}},
      {"x", {"1 at 1"}},
      {"#", {"1 at 1"}},
      {"-", {"1 at 1"}},
      {"k", {"1 at 1"}},
      {"t", {"1 at 1"}},
      {"V-", {"1 at 1"}},
      {"@x", {"1 at 1"}},
      {"v~", {"1 at 2"}},
      {"@N", {"1 at 2"}},
      {"@A", {"1 at 2"}},
      {"v 5x", {"5/V/0/5/0/0 at 3", "1 at 4"}},
      {"v x", {"1 at 2"}},    // on the first non-blank behind the letter
      {"@ x", {"1 at 2"}},    // on the first non-blank behind the "@"
      {"@S1 2", {"1 at 5"}},  // just behind the character that is not ","
      {"@S1", {"1 at 4"}},    // one past the end when the text ends there
      {"@S1,", {"1 at 4"}},
      {"@S,2", {"1 at 2"}},
      {"t1000000", {"1 at 8"}},
      {"c%1000000", {"1 at 9"}},
      {"\x01", {"1 at 1"}},
      {"\x7F", {"1 at 1"}},
      {"\xE3", {"1 at 1"}},
  };
  for (const auto& [text, tokens] : cases) expect_tokens(text, tokens);
}

TEST(Tokenizer, NulEndsTheText) {
  const std::string text("c\0d", 3);
  expect_tokens(text, {"3/C/0/0/0/0 at 1", "0 at 2"});
}

// Compiles `mml` into a fresh channel: its bytes, and the message it failed with.
struct Compiled {
  std::string bytes;
  std::string message;
  SourcePosition where;
};

Compiled compile_text(const std::string& mml) {
  ChannelCode channel;
  SourceLine line = line_over(mml);
  Compiled result;
  try {
    compile_channel_line(channel, line);
  } catch (const FatalError& error) {
    result.message = std::string(error.message());
    result.where = error.where();
  }
  result.bytes = hex(channel.event_code());
  return result;
}

TEST(Generator, EventBytesTable) {
  struct Case {
    std::string mml;
    std::string bytes;
    std::string message = "";
  };
  const std::vector<Case> cases = {
      {"cdefgab>c", "48 4C 50 52 56 5A 5E 60"},
      {"c4 c", "49 30 48"},
      {"c4. c4.. c2. c1.", "49 48 49 54 49 90 49 F1 20"},
      {"l8 c c. r w", "C1 18 48 49 24 00 02"},
      {"c1 c%300", "49 C0 49 F1 2C"},
      {"c%239 c%240 c%4095 c%4096", "49 EF 49 F0 F0 49 FF FF 49 F0 00"},
      {"c3 c5 c7 c200", "49 40 49 26 49 1B 49 00"},
      {"l%0 c c.", "C1 00 48 49 00"},
      {"l255 c.", "C1 00 49 00"},
      {"l2.. c.", "C1 A8 49 F0 FC"},
      {"T120 Q4 V10 \\300 S-2", "C0 78 00 C6 D5 E0 2C 01 E2 FE FF"},
      {"V~3 S~3 \\~3", "CE E2 03 00 E0 03 00"},
      {"o1 c c+ d- c-4", "00 02 02 FF 30"},
      {"o8 b b+4", "BE C1 30"},
      {"c#4 c++ c+-", "4B 30 4C 48"},
      {"r. w4.", "01 48 03 48"},
      {"c%-5 r%-1", "48 00"},
      {"c;d", "48"},
      {"^4 & @S1,2 @1 @N3 K3 P2 {}()*! c", "48"},
      {"\"c\"", "48"},
      {"r+ w-4", "00 03 30"},  // accidentals change nothing on rests and W
      {"Q61 Q-1 V-203", "FF C1 00"},
      {"c40000 c65535", "49 00 48"},                 // stored as -25536 and -1: bases 0 and -192
      {"c-1", "47 C0"},                              // "-" behind the letter is an accidental
      {"c%32767.", "48"},                            // 32767 + 16383 wraps below zero
      {"l%16 c...................", "C1 10 49 1F"},  // shifts past 15 places add nothing
      {"l%-3", "", "Invalid parameter(Ln)\n"},
      {"c4 l1.", "49 30", "Invalid parameter(Ln)\n"},
      {"l", "", "Invalid parameter(Ln)\n"},
      {"l%256", "", "Invalid parameter(Ln)\n"},
      {"c __", "48", "Internal error (Unknown status)\n"},
      {"l0", "", "Can't use length 0\n"},
      {"c0", "", "Can't use length 0\n"},
      {"r0", "", "Can't use length 0\n"},
      {"^0", "", "Can't use length 0\n"},
      {"o1 <", "", "Too low octave\n"},
      {"o8 c >", "A8", "Too high octave\n"},
      {"o0", "", "Invalid parameter(On)\n"},
      {"o9", "", "Invalid parameter(On)\n"},
      {"c [", "48", "Not supported yet!\n"},
      {"]", "", "Not supported yet!\n"},
      {"/", "", "Not supported yet!\n"},
      {"c x", "48", "Invalid MML\n"},
      {"t", "", "Invalid MML\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mml: \"" + c.mml + "\"");
    const Compiled result = compile_text(c.mml);
    EXPECT_EQ(result.bytes, c.bytes);
    EXPECT_EQ(result.message, c.message);
  }
}

TEST(Generator, ErrorsNameTheOffendingToken) {
  struct Case {
    std::string mml;
    std::size_t column;
  };
  for (const Case& c :
       {Case{"c4 l1.", 4}, Case{"  x", 3}, Case{"o4 c <<<<", 9}, Case{"c\t[2 c]", 3}}) {
    SCOPED_TRACE(c.mml);
    const Compiled result = compile_text(c.mml);
    EXPECT_EQ(result.where.line, 1u);
    EXPECT_EQ(result.where.column, c.column);
  }
}

// The fast pass over silent tokens must change nothing that the token-by-token
// path gives: bytes, octave, default length, message and place of an error.
TEST(Generator, FastPassAgreesWithTokenByToken) {
  const std::vector<std::string> lines = {
      "@3 o4 p2 ^4 \" & o4 k3 ^8. { @s1,2 } c",
      "o3 o5 c",
      "o4 o55 c",
      "o3 o5o",
      "o 7 k1 o",
      "o4.",
      "o0",
      "o9",
      "o08 c",
      "o-1",
      "k3 ^0 c",
      "^0004 c",
      "^00000 c",
      "^10000 c",
      "^9999 c",
      "^%4 c",
      "^#-+4.. c",
      "^ . 4",
      "^4 . .c",
      "^4#",
      "^4.4",
      "@s1 , 2 c",
      "@s1, c",
      "@s 1 2",
      "@s-1,-2 c",
      "@s1234567,2",
      "@S1,1234567",
      "p~ 5 c",
      "p - 5",
      "P~-7 c",
      "p~",
      "p~~1",
      "k1000000",
      "k999999 c",
      "k-999999 c",
      "k0999999 c",
      "k 12x",
      "@n-3 c",
      "@-",
      "@a1 @P2 c",
      "@x",
      "@ 5 c",
      "@N",
      "o4o5o6c",
      "{}&\"|`!*()c",
      "k3;o5 c",
      "o5\t\n o6 c",
      "",
  };
  for (const std::string& text : lines) {
    SCOPED_TRACE("mml: \"" + text + "\"");
    ChannelCode fast;
    ChannelCode plain;
    SourceLine fast_line = line_over(text);
    SourceLine plain_line = line_over(text);
    std::string fast_error;
    std::string plain_error;
    SourcePosition fast_where;
    SourcePosition plain_where;
    try {
      compile_channel_line(fast, fast_line);
    } catch (const FatalError& error) {
      fast_error = std::string(error.message());
      fast_where = error.where();
    }
    try {
      compile_channel_line_token_by_token(plain, plain_line);
    } catch (const FatalError& error) {
      plain_error = std::string(error.message());
      plain_where = error.where();
    }
    EXPECT_EQ(hex(fast.event_code()), hex(plain.event_code()));
    EXPECT_EQ(fast.octave, plain.octave);
    EXPECT_EQ(fast_error, plain_error);
    EXPECT_EQ(fast_where.column, plain_where.column);
  }
  // The octave an "O" sets reaches the notes behind the silent stretch.
  EXPECT_EQ(compile_text("o3 k1 & o5 ^4 c").bytes, "60");
  EXPECT_EQ(compile_text("o3 o55").message, "Invalid parameter(On)\n");
}

// The event code of `channel` after compiling the whole source.
std::string channel_code(std::string_view mml, std::size_t channel) {
  MemorySource source(mml);
  const SongModel model = compile_source(source);
  const auto& code = model.score_list.begin()->channels.at(channel);
  return code ? hex(code->event_code()) : "absent";
}

TEST(Generator, StateCarriesOverBetweenLines) {
  EXPECT_EQ(channel_code("#0 o5 l16\n#0 c.\n", 0), "C1 0C 61 12 FF");
  EXPECT_EQ(channel_code("#1 o6\n#0 c\n#1 c\n", 1), "78 FF");
  EXPECT_EQ(channel_code("#0 cde\n#2 r\n", 0), "48 4C 50 FF");
  EXPECT_EQ(channel_code("#0 cde\n#2 r\n", 1), "absent");
  EXPECT_EQ(channel_code("#0 cde\n#2 r\n", 2), "00 FF");
  EXPECT_EQ(channel_code("#0 cde\n#2 r\n", 3), "absent");
  EXPECT_EQ(channel_code("#1\n", 1), "FF");
}

TEST(Generator, CodeAreaHoldsExactly1024Bytes) {
  const auto notes = [](std::size_t count) { return "#0 " + std::string(count, 'c') + "\n"; };
  // 1023 notes and the end marker fill the area: an S table of 8 + 11 + 1024 + 1 bytes.
  EXPECT_EQ(compile_song(notes(1023)).size(), 16u * (2 + 66));
  struct Case {
    std::string mml;
    std::size_t line;  // the end marker's overflow is shown at the channel's last line
    std::size_t column;
  };
  for (const Case& c :
       {Case{notes(1024), 1, 1}, Case{notes(1025), 1, 1028},
        Case{"#0 " + std::string(512, 'c') + "\n#1 c\n#0 " + std::string(512, 'c') + "\n#1 c", 3,
             1},
        Case{"#2 t1\n#2 " + std::string(1022, 'c') + "\n", 2, 1025}}) {
    SCOPED_TRACE(c.mml.size());
    try {
      compile_song(c.mml);
      ADD_FAILURE() << "no error";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.message(), "Channel code too long\n");
      EXPECT_EQ(error.where().line, c.line);
      EXPECT_EQ(error.where().column, c.column);
    }
  }
}

}  // namespace
}  // namespace kvmc

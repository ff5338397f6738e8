// The MML tokenizer, token by token, and the channel event code, byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <fstream>
#include <random>
#include <sstream>

#include "compile/compile.hpp"
#include "mml/generator.hpp"
#include "mml/testing.hpp"
#include "mml/tokenizer.hpp"
#include "source/testing.hpp"
#include "support/error.hpp"
#include "test_support.hpp"

namespace kvmc {
namespace {

using test::hex;

// "NOTE C accidentals=1 length=8 dots=1 kind=NUMBER at 4": the status by
// name; for statuses 3 to 6 the command and every field that is not 0; the
// cursor. `as_read` shows only where it is not what `number` already says.
std::string describe(const Token& token, std::ptrdiff_t cursor) {
  static constexpr std::array<const char*, 12> STATUS = {
      "END",  "ERROR",     "QUOTE",      "NOTE", "SINGLE", "VALUE",
      "PAIR", "AMPERSAND", "UNDERSCORE", "OPEN", "CLOSE",  "SLASH"};
  std::ostringstream out;
  const auto status = static_cast<std::size_t>(token.status);
  out << (status < STATUS.size() ? STATUS[status] : "status " + std::to_string(status));
  const auto field = [&](const char* name, auto value) {
    if (value != 0) out << ' ' << name << '=' << value;
  };
  switch (token.status) {
    case TokenStatus::TOKEN_NOTE:
    case TokenStatus::TOKEN_SINGLE:
    case TokenStatus::TOKEN_VALUE:
    case TokenStatus::TOKEN_PAIR: {
      out << ' ' << static_cast<char>(token.command);
      switch (token.modifier) {
        case Modifier::NONE: break;
        case Modifier::TILDE: out << " modifier=TILDE"; break;
        case Modifier::N: out << " modifier=N"; break;
        case Modifier::A: out << " modifier=A"; break;
        case Modifier::P: out << " modifier=P"; break;
        case Modifier::S: out << " modifier=S"; break;
        default: out << " modifier=" << static_cast<int>(token.modifier); break;
      }
      field("accidentals", token.accidentals);
      field(token.status == TokenStatus::TOKEN_NOTE ? "length" : "number", token.number);
      if (token.number_as_read != token.number) out << " as_read=" << token.number_as_read;
      field("dots", token.dots);
      field("second", token.second_number);
      switch (token.length_kind) {
        case LengthKind::NONE: break;
        case LengthKind::NUMBER: out << " kind=NUMBER"; break;
        case LengthKind::TICKS: out << " kind=TICKS"; break;
        default: out << " kind=" << static_cast<int>(token.length_kind); break;
      }
      break;
    }
    case TokenStatus::TOKEN_OPEN: field("count", token.number); break;
    case TokenStatus::TOKEN_ERROR: {
      // Why, for the notes kvmtool check gives.
      constexpr std::array<const char*, 6> WHY = {"none",  "nothing", "number",
                                                  "ticks", "pair",    "no-number"};
      out << " why=" << WHY.at(static_cast<std::size_t>(token.error));
      break;
    }
    default: break;  // the other statuses carry nothing
  }
  out << " at " << cursor;
  return out.str();
}

// Tokens up to and including the first END or ERROR, each with its cursor.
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
  EXPECT_EQ(got, expected);
}

TEST(Tokenizer, TokenTable) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      // Notes: accidentals, then a length, then dots, blanks anywhere between.
      {"c4", {"NOTE C length=4 kind=NUMBER at 2", "END at 3"}},
      {"C#8.", {"NOTE C accidentals=1 length=8 dots=1 kind=NUMBER at 4", "END at 5"}},
      {"d-+-%12..", {"NOTE D accidentals=-1 length=12 dots=2 kind=TICKS at 9", "END at 10"}},
      {"e .", {"NOTE E dots=1 at 3", "END at 4"}},
      {"C # 4 .", {"NOTE C accidentals=1 length=4 dots=1 kind=NUMBER at 7", "END at 8"}},
      {"C#4.", {"NOTE C accidentals=1 length=4 dots=1 kind=NUMBER at 4", "END at 5"}},
      {"c4 . .", {"NOTE C length=4 dots=2 kind=NUMBER at 6", "END at 7"}},
      {"c4 d", {"NOTE C length=4 kind=NUMBER at 3", "NOTE D at 4", "END at 5"}},
      {"c 4", {"NOTE C length=4 kind=NUMBER at 3", "END at 4"}},
      {"r--", {"NOTE R accidentals=-2 at 3", "END at 4"}},
      {"^.", {"NOTE ^ dots=1 at 2", "END at 3"}},
      {"l%-5", {"NOTE L length=-5 kind=TICKS at 4", "END at 5"}},
      {"c% 4", {"NOTE C length=4 kind=TICKS at 4", "END at 5"}},
      // Numbers keep their low 16 bits; the whole number stays beside them.
      {"c40000", {"NOTE C length=-25536 as_read=40000 kind=NUMBER at 6", "END at 7"}},
      {"c1000000", {"NOTE C length=16960 as_read=1000000 kind=NUMBER at 8", "END at 9"}},
      {"c%70000", {"NOTE C length=4464 as_read=70000 kind=TICKS at 7", "END at 8"}},
      {"T70000", {"VALUE T number=4464 as_read=70000 at 6", "END at 7"}},
      {"S-40000 \\65536",
       {"VALUE S number=25536 as_read=-40000 at 7", "VALUE \\ as_read=65536 at 14", "END at 15"}},
      {"@s70000,-70000",
       {"PAIR @ modifier=S number=4464 as_read=70000 second=-4464 at 14", "END at 15"}},
      // Values, pairs and the tokens of one character.
      {"o5>c", {"VALUE O number=5 at 2", "SINGLE > at 3", "NOTE C at 4", "END at 5"}},
      {"v~12 v-3 v 5",
       {"VALUE V modifier=TILDE number=12 at 4", "VALUE V number=-3 at 8", "VALUE V number=5 at 12",
        "END at 13"}},
      {"T -5", {"VALUE T number=-5 at 4", "END at 5"}},
      {"@s1,2", {"PAIR @ modifier=S number=1 second=2 at 5", "END at 6"}},
      {"@ s 1 , 2", {"PAIR @ modifier=S number=1 second=2 at 9", "END at 10"}},
      {"@N3 @7 @-3",
       {"VALUE @ modifier=N number=3 at 3", "VALUE @ number=7 at 6", "VALUE @ number=-3 at 10",
        "END at 11"}},
      {"@a1 @P2 \\~3 s4 p~5 k6 q7",
       {"VALUE @ modifier=A number=1 at 3", "VALUE @ modifier=P number=2 at 7",
        "VALUE \\ modifier=TILDE number=3 at 11", "VALUE S number=4 at 14",
        "VALUE P modifier=TILDE number=5 at 18", "VALUE K number=6 at 21", "VALUE Q number=7 at 24",
        "END at 25"}},
      {"[3 c ] /", {"OPEN count=3 at 2", "NOTE C at 5", "CLOSE at 6", "SLASH at 8", "END at 9"}},
      {"[c", {"OPEN count=2 at 1", "NOTE C at 2", "END at 3"}},
      {"[70000", {"OPEN count=4464 at 6", "END at 7"}},
      {"\"c\"", {"QUOTE at 1", "NOTE C at 2", "QUOTE at 3", "END at 4"}},
      {"&_", {"AMPERSAND at 1", "UNDERSCORE at 2", "END at 3"}},
      {"<>{}()*!|`",
       {"SINGLE < at 1", "SINGLE > at 2", "SINGLE { at 3", "SINGLE } at 4", "SINGLE ( at 5",
        "SINGLE ) at 6", "SINGLE * at 7", "SINGLE ! at 8", "SINGLE | at 9", "SINGLE ` at 10",
        "END at 11"}},
      // Each token starts from fields of 0.
      {"d-+-%12.. @s70000,-70000 c v~3 e",
       {"NOTE D accidentals=-1 length=12 dots=2 kind=TICKS at 10",
        "PAIR @ modifier=S number=4464 as_read=70000 second=-4464 at 24", "NOTE C at 27",
        "VALUE V modifier=TILDE number=3 at 30", "NOTE E at 32", "END at 33"}},
      // The end: ";" or the end of the text.
      {"c;d", {"NOTE C at 1", "END at 2"}},
      {"", {"END at 1"}},
      {" \t\n", {"END at 4"}},
      // Errors, with the cursor where the tokenizer leaves it.
      {"c#4#", {"NOTE C accidentals=1 length=4 kind=NUMBER at 3", "ERROR why=nothing at 4"}},
      {"c.4", {"NOTE C dots=1 at 2", "ERROR why=nothing at 3"}},
      {"r4 8", {"NOTE R length=4 kind=NUMBER at 3", "ERROR why=nothing at 4"}},
      {"c4%8", {"NOTE C length=4 kind=NUMBER at 2", "ERROR why=nothing at 3"}},
      {"c%8 4", {"NOTE C length=8 kind=TICKS at 4", "ERROR why=nothing at 5"}},
      {"c%", {"ERROR why=ticks at 2"}},
      {"c%- 4", {"ERROR why=ticks at 2"}},
      {"x", {"ERROR why=nothing at 1"}},
      {"#", {"ERROR why=nothing at 1"}},
      {"-", {"ERROR why=nothing at 1"}},
      {"k", {"ERROR why=number at 1"}},
      {"t", {"ERROR why=number at 1"}},
      {"V-", {"ERROR why=number at 1"}},
      {"@x", {"ERROR why=number at 1"}},
      {"v~", {"ERROR why=number at 2"}},
      {"@N", {"ERROR why=number at 2"}},
      {"@A", {"ERROR why=number at 2"}},
      {"v 5x", {"VALUE V number=5 at 3", "ERROR why=nothing at 4"}},
      {"v x", {"ERROR why=number at 2"}},  // on the first non-blank behind the letter
      {"@ x", {"ERROR why=number at 2"}},  // on the first non-blank behind the "@"
      {"@S1 2", {"ERROR why=pair at 5"}},  // just behind the character that is not ","
      {"@S1x2", {"ERROR why=pair at 4"}},  // the "," is required, even with a number behind
      {"@S1", {"ERROR why=pair at 4"}},    // one past the end when the text ends there
      {"@S1,", {"ERROR why=pair at 4"}},
      {"@S,2", {"ERROR why=pair at 2"}},
      {"t1000000", {"ERROR why=no-number at 8"}},
      {"c%1000000", {"ERROR why=no-number at 9"}},
      {"\x01", {"ERROR why=nothing at 1"}},
      {"\x7F", {"ERROR why=nothing at 1"}},
      {"\xE3", {"ERROR why=nothing at 1"}},
  };
  for (const auto& [text, tokens] : cases) expect_tokens(text, tokens);
}

TEST(Tokenizer, NulEndsTheText) {
  const std::string text("c\0d", 3);
  expect_tokens(text, {"NOTE C at 1", "END at 2"});
}

using CompileLine = void (*)(ChannelCode&, SourceLine&);

// Compiles `mml` into a fresh channel: its bytes, and the message it failed with.
struct Compiled {
  std::string bytes;
  std::string message;
  SourcePosition where;
};

Compiled compile_text(const std::string& mml, CompileLine compile = compile_channel_line) {
  ChannelCode channel;
  SourceLine line = line_over(mml);
  Compiled result;
  try {
    compile(channel, line);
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
      {"o2 < c", "00"},  // "<" and ">" may reach the lowest and the highest octave
      {"o7 > b", "BE"},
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
      {"l%255", "C1 FF"},                            // the longest default length, as ticks
      {"l%170.", "C1 FF"},                           // and as 170 + 85 ticks
      {"l%-3", "", "Invalid parameter(Ln)\n"},
      {"l%-1", "", "Invalid parameter(Ln)\n"},
      {"l%171.", "", "Invalid parameter(Ln)\n"},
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
  // On both paths: the fast pass takes "o1" and "^4" before the generator's checks see them.
  for (const Case& c : cases) {
    for (const CompileLine compile : {compile_channel_line, compile_channel_line_token_by_token}) {
      SCOPED_TRACE("mml: \"" + c.mml + "\"" +
                   (compile == compile_channel_line ? "" : ", token by token"));
      const Compiled result = compile_text(c.mml, compile);
      EXPECT_EQ(result.bytes, c.bytes);
      EXPECT_EQ(result.message, c.message);
    }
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

// All that compiling `text` into a channel in the given state leaves, in one
// line: "48 4C | octave 4 | length 48 | Invalid MML at 1:5".
std::string outcome(CompileLine compile, const std::string& text, std::int16_t octave = 4,
                    std::int16_t default_length = 48) {
  ChannelCode channel;
  channel.state.octave = octave;
  channel.state.default_length = default_length;
  SourceLine line = line_over(text);
  std::string error;
  try {
    compile(channel, line);
  } catch (const FatalError& fault) {
    std::string message(fault.message());
    if (!message.empty() && message.back() == '\n') message.pop_back();
    error = " | " + message + " at " + std::to_string(fault.where().line) + ':' +
            std::to_string(fault.where().column);
  }
  return hex(channel.event_code()) + " | octave " + std::to_string(channel.state.octave) +
         " | length " + std::to_string(channel.state.default_length) + error;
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
    EXPECT_EQ(outcome(compile_channel_line, text),
              outcome(compile_channel_line_token_by_token, text));
  }
  // The octave an "O" sets reaches the notes behind the silent stretch.
  EXPECT_EQ(compile_text("o3 k1 & o5 ^4 c").bytes, "60");
  EXPECT_EQ(compile_text("o3 o55").message, "Invalid parameter(On)\n");
}

// The entries of a libFuzzer dictionary: one quoted string a line, with the
// escapes \\, \" and \xNN; "#" lines are comments.
std::vector<std::string> read_dictionary(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> words;
  for (std::string text; std::getline(in, text);) {
    const std::size_t open = text.find('"');
    if (text.empty() || text[0] == '#' || open == std::string::npos) continue;
    std::string word;
    for (std::size_t i = open + 1; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] != '\\' || i + 1 == text.size()) {
        word += text[i];
      } else if (text[i + 1] == 'x') {
        word += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
        i += 3;
      } else {
        word += text[++i];
      }
    }
    words.push_back(word);
  }
  return words;
}

// Channel lines put together from the fuzz dictionary and the pieces at
// whose edges the fast pass stops: numbers of up to eight digits and numbers
// at the 16-bit and "no number" limits, blanks, accidentals, dots and single
// characters. A fixed seed and the generator's own arithmetic (no
// distributions) give the same lines everywhere.
class LineMaker {
 public:
  explicit LineMaker(const std::vector<std::string>& words) {
    for (const std::string& word : words) {
      // Numbers, accidentals and such stand inside a token; "_", "[", "]",
      // "/" and the control characters end the line with an error.
      const bool head =
          !word.empty() && std::isprint(static_cast<unsigned char>(word[0])) &&
          std::string_view("0123456789%.+-#~,_[]/").find(word[0]) == std::string_view::npos;
      (head ? heads_ : others_).push_back(word);
    }
  }

  std::string line() {
    std::string text;
    for (std::size_t pieces = below(12); pieces > 0; --pieces) text += piece();
    return text;
  }
  std::int16_t octave() { return static_cast<std::int16_t>(1 + below(8)); }
  std::int16_t default_length() { return static_cast<std::int16_t>(below(256)); }
  bool has_words() const { return !heads_.empty() && !others_.empty(); }

 private:
  std::size_t below(std::size_t n) { return random_() % n; }
  char one_of(std::string_view characters) { return characters[below(characters.size())]; }
  const std::string& any_of(const std::vector<std::string>& words) {
    return words[below(words.size())];
  }

  std::string piece() {
    switch (below(12)) {
      case 0: return any_of(others_);
      case 1: return number();
      case 2:
      case 3: return blanks();
      case 4: return std::string(1, one_of("abcdefgrwlokpqtvs\\@NASx%~,;&_\"{}<>^"));
      default: break;
    }
    // A word that begins a token, with what may stand behind a command letter:
    // "^" "#-" "65536" "..", "k" "1000000", "l%" "-5", blanks between or not.
    std::string text = any_of(heads_);
    if (below(4) == 0) text += std::string(1 + below(3), one_of("#+-"));
    if (below(6) == 0) text += blanks();
    if (below(2) == 0) text += below(4) == 0 ? any_of(others_) : number();
    if (below(4) == 0) text += std::string(1 + below(3), '.');
    return text;
  }

  std::string blanks() { return std::string(1 + below(2), one_of(" \t\n")); }

  std::string number() {
    static constexpr std::array<const char*, 14> EDGES = {
        "0",     "1",     "8",      "9",      "00000",   "9999",    "10000",
        "65535", "65536", "131072", "999999", "1000000", "0999999", "4295967296"};
    std::string digits;
    if (below(2) == 0) {
      digits = EDGES[below(EDGES.size())];
    } else {
      for (std::size_t count = 1 + below(8); count > 0; --count) digits += one_of("0123456789");
    }
    return below(4) == 0 ? "-" + digits : digits;
  }

  std::vector<std::string> heads_;   // words that begin a token
  std::vector<std::string> others_;  // the rest
  std::mt19937 random_{20240611};
};

TEST(Generator, FastPassAgreesOnSeededLines) {
  LineMaker maker(read_dictionary(KVMC_MML_DICTIONARY));
  ASSERT_TRUE(maker.has_words()) << "no dictionary at " << KVMC_MML_DICTIONARY;
  std::size_t disagreements = 0;
  for (int n = 0; n < 40000; ++n) {
    const std::int16_t octave = maker.octave();
    const std::int16_t default_length = maker.default_length();
    const std::string text = maker.line();
    const std::string fast = outcome(compile_channel_line, text, octave, default_length);
    const std::string plain =
        outcome(compile_channel_line_token_by_token, text, octave, default_length);
    if (fast == plain) continue;
    if (++disagreements <= 5) {
      ADD_FAILURE() << "mml: " << ::testing::PrintToString(text) << " from octave " << octave
                    << ", length " << default_length << "\n  fast pass:      " << fast
                    << "\n  token by token: " << plain;
    }
  }
  EXPECT_EQ(disagreements, 0u);
}

TEST(Tokenizer, TokensAtMostBoundsTheTokensOfALine) {
  const std::pair<std::string, std::size_t> cases[] = {{"", 1},      {"c4. d+8", 3},
                                                       {"cd;ef", 3}, {std::string("c\0d", 3), 2},
                                                       {"12 34", 1}, {"T120 v~3", 3}};
  for (const auto& [text, most] : cases) EXPECT_EQ(tokens_at_most(text), most) << text;
  LineMaker maker(read_dictionary(KVMC_MML_DICTIONARY));
  ASSERT_TRUE(maker.has_words());
  for (int n = 0; n < 20000; ++n) {
    const std::string text = maker.line();
    SourceLine line = line_over(text);
    Token token;
    std::size_t read = 0;
    while (next_token(token, line) != TokenStatus::TOKEN_END) {
      ++read;
      if (token.status == TokenStatus::TOKEN_ERROR) break;
    }
    ASSERT_LE(read, tokens_at_most(text)) << ::testing::PrintToString(text);
  }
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

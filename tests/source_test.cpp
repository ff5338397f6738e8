// Reading and classifying source lines: the cursor operations, the reader's
// cleaning and line cutting, and the dispatcher's line classes.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "compile/compile.hpp"
#include "source/file_kind.hpp"
#include "source/reader.hpp"
#include "source/source_line.hpp"
#include "support/byte_scan.hpp"
#include "support/error.hpp"
#include "test_support.hpp"

namespace kvmc {
namespace {

using test::hex;

TEST(Cursor, SkipBlanks) {
  struct Case {
    std::string text;
    int result;
    std::ptrdiff_t cursor;
  };
  for (const Case& c :
       {Case{"  a", 'A', 3}, Case{"\t\n", 0, 3}, Case{"", 0, 1}, Case{"\rx", '\r', 1},
        Case{"\x0C", 0x0C, 1}, Case{"\xE9", 0xE9, 1}, Case{"z", 'Z', 1}, Case{"{", '{', 1}}) {
    SCOPED_TRACE(c.text);
    const char* cursor = c.text.c_str();
    EXPECT_EQ(skip_blanks(cursor), c.result);
    EXPECT_EQ(cursor - c.text.c_str(), c.cursor);
  }
}

TEST(Cursor, ReadNumber) {
  struct Case {
    std::string text;
    std::int32_t result;
    std::ptrdiff_t cursor;
  };
  for (const Case& c :
       {Case{" -12x", -12, 4}, Case{" - 12", NO_NUMBER, 0}, Case{"+5", NO_NUMBER, 0},
        Case{"x", NO_NUMBER, 0}, Case{"--1", NO_NUMBER, 0}, Case{"\t7 8", 7, 2},
        Case{"4294967297", 1, 10}, Case{"2147483648", INT32_MIN, 10}, Case{"-0", 0, 2},
        Case{"1000000", NO_NUMBER, 7}}) {
    SCOPED_TRACE(c.text);
    const char* cursor = c.text.c_str();
    EXPECT_EQ(read_number(cursor), c.result);
    EXPECT_EQ(cursor - c.text.c_str(), c.cursor);
  }
}

TEST(ByteScan, FindsTheLastLetterO) {
  struct Case {
    std::string text;
    std::ptrdiff_t at;  // -1: none
  };
  for (const Case& c : {Case{"", -1}, Case{"o", 0}, Case{"xOx", 1}, Case{"k1 k2 p3", -1},
                        Case{"o4 ^4 k1 & o5 ^8.", 11}, Case{"O" + std::string(20, ' '), 0},
                        Case{std::string(15, 'k') + "o", 15}, Case{"o" + std::string(7, 'O'), 7},
                        Case{"\xEF\xCF\x4F", 2}}) {
    SCOPED_TRACE(c.text);
    const char* found = find_last_letter_o(c.text.data(), c.text.data() + c.text.size());
    EXPECT_EQ(found == nullptr ? -1 : found - c.text.data(), c.at);
  }
}

// The model a source compiles into, in a line: "W[5] A[] P[] channels[0:FF]".
std::string summary_of(ByteSource& source) {
  const SongModel model = compile_source(source);
  std::ostringstream out;
  const auto ids = [&](char letter, const RecordList<Definition>& list) {
    out << letter << '[';
    bool first = true;
    for (const Definition& entry : list) {
      out << (first ? "" : " ") << entry.id;
      first = false;
    }
    out << "] ";
  };
  ids('W', model.w_list);
  ids('A', model.a_list);
  ids('P', model.p_list);
  out << "channels[";
  const Score& score = *model.score_list.begin();
  bool first = true;
  for (std::size_t n = 0; n < CHANNEL_COUNT; ++n) {
    if (!score.channels[n]) continue;
    out << (first ? "" : " ") << n << ':' << hex(score.channels[n]->event_code());
    first = false;
  }
  out << ']';
  EXPECT_EQ(model.score_list.size(), 1u);
  return out.str();
}

std::string summary(std::string_view mml) {
  MemorySource source(mml);
  return summary_of(source);
}

TEST(Dispatcher, LineClasses) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"", "W[] A[] P[] channels[]"},
      {"\n  \n; #0 c\n;@1\n", "W[] A[] P[] channels[]"},
      {"  #0 c\n", "W[] A[] P[] channels[0:48 FF]"},
      {"# 2 c\n", "W[] A[] P[] channels[2:48 FF]"},
      {"#4 cde\n#x\n#\nx#0 c\n", "W[] A[] P[] channels[]"},
      {"#2\n", "W[] A[] P[] channels[2:FF]"},
      {"#1 o5\n#1 c\n", "W[] A[] P[] channels[1:60 FF]"},
      {"@5 xyz\n@ 12\n@1000000\n@-1\n", "W[5 12 16960] A[] P[] channels[]"},
      {"@A 7\n@a7\n@A7 anything\n@A-3\n", "W[] A[7 7 7 -3] P[] channels[]"},
      {"@A\n@A x\n@A1000000\n@A70000\n", "W[] A[4464] P[] channels[]"},
      {"@B3\n@S1\n@\n@p9\n@P 2 #0 c\n", "W[] A[] P[9 2] channels[]"},
      {"@3\n@1\n@3\n", "W[3 1 3] A[] P[] channels[]"},
      {"\t#3 c ; d\n", "W[] A[] P[] channels[3:48 FF]"},
  };
  for (const auto& [mml, expected] : cases) {
    SCOPED_TRACE(mml);
    EXPECT_EQ(summary(mml), expected);
  }
}

// Only 0 to 3 name a channel. Behind any other character the line is
// skipped unread: even MML that could not compile leaves no trace.
TEST(Dispatcher, ChannelDigitsRunFromZeroToThree) {
  const std::string empty = hex(compile_song(""));
  for (const char* mml : {"#4 c\n", "#4 x\n", "#9 x\n", "#: x\n", "#/ x\n"}) {
    SCOPED_TRACE(mml);
    EXPECT_EQ(hex(compile_song(mml)), empty);
  }
  EXPECT_EQ(summary("#0 c\n#3 c\n"), "W[] A[] P[] channels[0:48 FF 3:48 FF]");
}

TEST(Reader, CleansAndCutsTheSource) {
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {"#0 c\r\n#1 d\r\n", "W[] A[] P[] channels[0:48 FF 1:4C FF]"},  // CR LF reads as LF
      {"\r#0 c\rd\r", "W[] A[] P[] channels[0:48 4C FF]"},            // lone CRs vanish
      {"#0 c\x1A d\n#1 e\n", "W[] A[] P[] channels[0:48 FF]"},        // Ctrl-Z ends the input
      {"#0 c\n\x1A", "W[] A[] P[] channels[0:48 FF]"},
      {std::string("#0 c\0 x\n#1 e", 12), "W[] A[] P[] channels[0:48 FF 1:50 FF]"},
      {std::string("\0#0 c", 5), "W[] A[] P[] channels[]"},  // NUL first: a blank line
      {"#0 c", "W[] A[] P[] channels[0:48 FF]"},             // no newline at the end
      {"\n\n\n", "W[] A[] P[] channels[]"},
  };
  for (const auto& [mml, expected] : cases) {
    SCOPED_TRACE(hex(test::as_bytes(mml)));
    EXPECT_EQ(summary(mml), expected);
  }
}

TEST(Reader, LongLinesAreReadWhole) {
  // Past 255 characters a line goes on; nothing of it becomes a line of its own.
  EXPECT_EQ(summary("#0 " + std::string(297, 'r') + "\n").size(),
            summary("#0 " + std::string(297, 'r')).size());
  // Cut at 255, the tail would have been skipped as an "other" line; whole, "#" is invalid.
  const std::string with_tail = "#0 " + std::string(252, 'c') + "& #1 c\n";
  EXPECT_THROW(compile_song(with_tail), FatalError);
  const std::string wide = "#1 " + std::string(300000, ' ') + "c" + std::string(300000, ' ') + "d";
  EXPECT_EQ(summary(wide), "W[] A[] P[] channels[1:48 4C FF]");
  const std::string note_line = "#0 " + std::string(300, 'c');
  EXPECT_EQ(summary(note_line).size(),
            std::string("W[] A[] P[] channels[0:]").size() + 3 * 301 - 1);
}

// Hands out the source a few bytes at a time, as a pipe might, and tells
// the size it is given, right or wrong (a file may grow as it is read).
class TrickleSource final : public ByteSource {
 public:
  TrickleSource(std::string_view text, std::size_t step,
                std::optional<std::size_t> hint = std::nullopt)
      : text_(text), step_(step), hint_(hint) {}
  std::optional<std::size_t> size_hint() const override { return hint_; }
  std::size_t read(std::span<char> into) override {
    const std::size_t count = std::min({into.size(), step_, text_.size()});
    std::copy_n(text_.data(), count, into.data());
    text_.remove_prefix(count);
    return count;
  }

 private:
  std::string_view text_;
  std::size_t step_;
  std::optional<std::size_t> hint_;
};

TEST(Reader, BlockBoundariesChangeNothing) {
  const std::string plain = "; tune\r\n@1\r\n#0 t120 l8 cdef\r\n" + std::string(200000, ';') +
                            "\n#1 o3 g\r\r\n#0 e\n\x1A#2 c\n";
  for (const std::string& mml : {plain, "\xEF\xBB\xBF" + plain}) {
    SCOPED_TRACE(mml.substr(0, 6));
    const auto whole = compile_song(mml);
    for (std::size_t step : {1u, 2u, 3u, 4u, 7u, 4096u, 131072u, 131073u}) {
      // The size a source tells only sizes the reader's buffer.
      for (std::optional<std::size_t> hint :
           {std::optional<std::size_t>{}, {0}, {5000}, {mml.size()}, {2 * mml.size()}}) {
        SCOPED_TRACE(testing::Message() << step << " " << hint.value_or(SIZE_MAX));
        TrickleSource source(mml, step, hint);
        SongModel model = compile_source(source);
        MemorySink sink;
        write_song_file(model, sink);
        EXPECT_EQ(hex(sink.bytes()), hex(whole));
      }
    }
  }
}

TEST(Reader, ByteOrderMarkInFrontIsDropped) {
  const std::string mark = "\xEF\xBB\xBF";
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {mark + "#0 c\n", "W[] A[] P[] channels[0:48 FF]"},
      {mark + "@5\n#1 c", "W[5] A[] P[] channels[1:48 FF]"},
      {mark + "\r\n#0 c\r\n", "W[] A[] P[] channels[0:48 FF]"},
      {mark + " #2\n", "W[] A[] P[] channels[2:FF]"},
      {mark, "W[] A[] P[] channels[]"},
      {mark + "\x1A#0 c", "W[] A[] P[] channels[]"},
      {mark + "#0 c\n" + mark + "#1 c\n", "W[] A[] P[] channels[0:48 FF]"},  // only in front
      {mark + mark + "#0 c\n", "W[] A[] P[] channels[]"},  // the second mark is text
      {"\n" + mark + "#0 c\n", "W[] A[] P[] channels[]"},
      {" " + mark + "#0 c\n", "W[] A[] P[] channels[]"},
      {"\xEF\xBB", "W[] A[] P[] channels[]"},  // shorter than the mark: text
      {"\xEF", "W[] A[] P[] channels[]"},
      {"\xEF\xBB#0 c", "W[] A[] P[] channels[]"},
      {"\xEF\xBB\xBE#0 c", "W[] A[] P[] channels[]"},
      {"\xEF\r\xBB\xBF#0 c", "W[] A[] P[] channels[]"},  // looked for before CRs go
      {"#2", "W[] A[] P[] channels[2:FF]"},              // shorter than the mark, and not it
      {"@", "W[] A[] P[] channels[]"},
  };
  for (const auto& [mml, expected] : cases) {
    SCOPED_TRACE(hex(test::as_bytes(mml)));
    EXPECT_EQ(summary(mml), expected);
    // However the reads cut the first bytes, the result is the same.
    for (std::size_t step : {1u, 2u, 3u, 4u, 5u}) {
      SCOPED_TRACE(step);
      TrickleSource source(mml, step);
      EXPECT_EQ(summary_of(source), expected);
    }
  }
}

// A song file named as the source (the names swapped), a MIDI file or a WAV
// file is refused as unreadable; what merely starts like one is MML as ever.
TEST(Reader, SongMidiAndWavFilesAreRefused) {
  // "ZTKV", a size, then the fixed words 0 2 3 75 0 that every song file holds.
  const std::string header("ZTKV\x06\x00\x00\x00\x02\x00\x03\x00\x4B\x00\x00\x00", 16);
  const std::string refused = "refused";
  const auto with_size = [&](std::string_view size) {
    return "ZTKV" + std::string(size) + header.substr(6);
  };
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {header, refused},
      {header + "\n#0 c\n", refused},
      // The size bytes are never looked at: a newline, a CR or a Ctrl-Z there changes nothing.
      {with_size(std::string("\x0A\x00", 2)), refused},
      {with_size(std::string("\x0D\x00", 2)), refused},
      {with_size(std::string("\x1A\x00", 2)), refused},
      {"ZTKV rest\n#0 c\n", "W[] A[] P[] channels[0:48 FF]"},
      {"ZTKV", "W[] A[] P[] channels[]"},
      {header.substr(0, 15), "W[] A[] P[] channels[]"},  // one byte short
      {"ztkv" + header.substr(4), "W[] A[] P[] channels[]"},
      {header.substr(0, 12) + "\x4C" + header.substr(13), "W[] A[] P[] channels[]"},  // 76, not 75
      {"\xEF\xBB\xBF" + header, "W[] A[] P[] channels[]"},  // not at offset 0
      {" " + header, "W[] A[] P[] channels[]"},
      // A MIDI file: "MThd" and the header's length, 6.
      {test::EMPTY_MIDI_FILE, refused},
      {test::EMPTY_MIDI_FILE.substr(0, 8), refused},
      {test::EMPTY_MIDI_FILE.substr(0, 7), "W[] A[] P[] channels[]"},
      {std::string("MThd\0\0\0\7", 8), "W[] A[] P[] channels[]"},
      {std::string("MThd\0\0\0\x0A#0 c\n", 13), "W[] A[] P[] channels[0:48 FF]"},  // length 10
      {"MThd\n#0 c\n", "W[] A[] P[] channels[0:48 FF]"},
      {"mthd" + test::EMPTY_MIDI_FILE.substr(4), "W[] A[] P[] channels[]"},
      // A WAV file: "RIFF", a size that is never looked at, "WAVE".
      {test::EMPTY_WAV_FILE, refused},
      {test::EMPTY_WAV_FILE.substr(0, 12), refused},
      {std::string("RIFF\x0A\x1A\r\0WAVE", 12), refused},
      {test::EMPTY_WAV_FILE.substr(0, 11), "W[] A[] P[] channels[]"},
      {std::string("RIFF\x24\0\0\0AVI ", 12), "W[] A[] P[] channels[]"},
      {"RIFF\n#0 c\nWAVE\n", "W[] A[] P[] channels[0:48 FF]"},
      {"\xEF\xBB\xBF" + test::EMPTY_WAV_FILE, "W[] A[] P[] channels[]"},  // not at offset 0
  };
  for (const auto& [mml, expected] : cases) {
    SCOPED_TRACE(hex(test::as_bytes(mml)));
    for (std::size_t step : {1u, 3u, 5u, 4096u}) {
      SCOPED_TRACE(step);
      TrickleSource source(mml, step);
      try {
        EXPECT_EQ(summary_of(source), expected);
      } catch (const FatalError& error) {
        EXPECT_EQ(expected, refused);
        EXPECT_EQ(error.message(), "Can't read MML file\n");
      }
    }
  }
}

// The kinds told by how a file opens (the reader's refusals are above). Text
// is OTHER here, MML or not.
TEST(FileKinds, ToldByHowAFileOpens) {
  const std::vector<std::uint8_t> song = compile_song("#0 c\n");
  const std::string song_bytes(song.begin(), song.end());
  const std::vector<std::pair<std::string, FileKind>> cases = {
      {song_bytes, FileKind::SONG_FILE},
      {test::EMPTY_MIDI_FILE, FileKind::MIDI_FILE},
      {test::EMPTY_WAV_FILE, FileKind::WAV_FILE},
      {"<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n",
       FileKind::SVG_FILE},
      {" \r\n\t<svg>", FileKind::SVG_FILE},
      {"<html><body></body></html>", FileKind::OTHER},     // markup, but no svg element
      {"; draws an <svg> roll\n#0 c\n", FileKind::OTHER},  // MML that mentions one
      {"#0 c\n", FileKind::OTHER},
      {"", FileKind::OTHER},
  };
  for (const auto& [bytes, kind] : cases) {
    SCOPED_TRACE(bytes.substr(0, 12));
    EXPECT_EQ(kind_by_opening(test::as_bytes(bytes)), kind);
  }
}

TEST(Reader, ErrorsNameThePhysicalLine) {
  struct Case {
    std::string mml;
    SourcePosition where;
  };
  for (const Case& c : {Case{"\n\n#0 x", {3, 4}}, Case{"; a\r\n#1 c\r\n#1  c <<<<<", {3, 10}},
                        Case{"#0 c\n" + std::string(100000, ' ') + "#0 c0", {2, 100004}},
                        // Columns of line 1 count from the byte behind a byte-order mark.
                        Case{"\xEF\xBB\xBF#0 x", {1, 4}}, Case{"\xEF\xBB\xBF@0\n#0 c <<<<", {2, 9}},
                        Case{"#0 c\n\xEF\xBB\xBF\n#0 x", {3, 4}}}) {
    SCOPED_TRACE(c.mml.substr(0, 20));
    try {
      compile_song(c.mml);
      ADD_FAILURE() << "no error";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.where().line, c.where.line);
      EXPECT_EQ(error.where().column, c.where.column);
    }
  }
}

TEST(SongModel, TooManyDefinitions) {
  for (const char* kind : {"", "A", "P"}) {
    SCOPED_TRACE(kind);
    std::string line = "@";
    line += kind;
    line += "1\n";
    std::string mml;
    for (int i = 0; i < 255; ++i) mml += line;
    EXPECT_NO_THROW(compile_song(mml));
    mml += line;
    try {
      compile_song(mml);
      ADD_FAILURE() << "no error";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.message(), "Too many definitions\n");
      EXPECT_EQ(error.where().line, 256u);
    }
  }
}

// The reader's lines over bytes as typed, to byte offsets and back: what the
// editor server maps the compiler's places through.
TEST(TypedLines, PlacesAsTheReaderCountsThem) {
  // Lines: "a\xC3\xA9" "\r\n", "\xF0\x9F\x8E\xB5" "b" "\r", "\xFF" "c" "\n", "".
  const std::string text =
      "a\xC3\xA9\r\n\xF0\x9F\x8E\xB5"
      "b\r\xFF"
      "c\n";
  // The compiler drops the CR and breaks only at "\n": line 2 is "🎵b\xFFc".
  const TypedLines source(text);
  struct SourceCase {
    SourcePosition where;
    std::size_t offset;
  };
  const std::vector<SourceCase> source_cases = {
      {{1, 1}, 0}, {{1, 4}, 4}, {{2, 1}, 5}, {{2, 5}, 9}, {{2, 6}, 11}, {{2, 7}, 12}, {{3, 1}, 14},
  };
  for (const SourceCase& c : source_cases) {
    SCOPED_TRACE(std::to_string(c.where.line) + ":" + std::to_string(c.where.column));
    EXPECT_EQ(source.offset_of(c.where), c.offset);
    EXPECT_EQ(source.position_of(c.offset), c.where);
  }
  EXPECT_EQ(source.position_of(10), (SourcePosition{2, 6}));  // a CR: the byte behind it
  EXPECT_EQ(source.text_of(2),
            "\xF0\x9F\x8E\xB5"
            "b\xFF"
            "c");
  // Line 1 of a source with a byte-order mark begins behind it.
  const TypedLines marked("\xEF\xBB\xBF#0 c");
  EXPECT_EQ(marked.offset_of({1, 1}), 3u);
  EXPECT_EQ(marked.position_of(4), (SourcePosition{1, 2}));
  EXPECT_EQ(marked.text_of(1), "#0 c");
  // Nothing behind Ctrl-Z is source: the line ends there, and so does the text.
  const std::string stopped = "#0 c\x1A d\n#1 e";
  const TypedLines cut(stopped);
  EXPECT_EQ(cut.end(), 4u);
  EXPECT_EQ(cut.text_of(1), "#0 c");
  EXPECT_EQ(cut.text_of(2), "");
  EXPECT_EQ(cut.offset_of({1, 99}), 4u);
  EXPECT_EQ(cut.position_of(9), (SourcePosition{1, 5}));
}

// Over any text, TypedLines gives each line exactly as the reader hands it out.
TEST(TypedLines, AgreeWithTheReaderOnAnyText) {
  std::mt19937 random(20261220);
  const std::string alphabet = "ab \r\n\x1A\xEF\xBB\xBF";
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 24);
    for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    if (random() % 4 == 0) text.insert(0, "\xEF\xBB\xBF");
    SCOPED_TRACE(test::hex(test::as_bytes(text)));
    MemorySource input(text);
    SourceReader reader(input);
    const TypedLines lines(text);
    SourceLine line;
    while (reader.read_source_line(line)) {
      std::string read(line.text_start, line.text_end - 1);
      if (!read.empty() && read.back() == '\n') read.pop_back();
      ASSERT_EQ(lines.text_of(line.number), read) << line.number;
      ASSERT_EQ(lines.position_of(lines.offset_of({line.number, 1})),
                (SourcePosition{line.number, 1}));
    }
  }
}

}  // namespace
}  // namespace kvmc

// The song file, byte for byte: whole files from MML, table pieces, the
// writer's calls and failures, the file read back into its layout, and the
// reusable file check.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>

#include "compile/compile.hpp"
#include "songfile/check.hpp"
#include "songfile/decoder.hpp"
#include "songfile/writer.hpp"
#include "support/error.hpp"
#include "test_support.hpp"

namespace kvmc {

// GoogleTest finds this through argument-dependent lookup, which ignores using-directives, so an
// overload inside the unnamed namespace below would not be seen and a mismatch would not print the
// offset and text.
void PrintTo(const FormatProblem& problem, std::ostream* out) {
  *out << "{" << problem.offset << ", \"" << problem.text << "\"}";
}

namespace {

using test::hex;
using test::unhex;

// Every file here must also pass the file check and read back to itself.
void expect_well_made(std::span<const std::uint8_t> file) {
  // An empty optional means that no problem was found. Comparing whole optionals, rather than
  // testing for emptiness, makes a failure show which problem came back.
  EXPECT_EQ(check_song_file(file), std::optional<FormatProblem>());
  const Decoded<SongLayout> song = decode_song_file(file);
  // This guards the dereference below. It returns from this helper only, so the calling test goes
  // on to its next case.
  ASSERT_TRUE(song) << song.problem().text;
  MemorySink sink;
  write_song(*song, sink);
  // Writing the decoded layout again catches a byte that the check lets through but the layout has
  // no place for, since such a byte would come out different.
  EXPECT_EQ(hex(sink.bytes()), hex(file));
}

constexpr std::string_view HEADER_START = "5A 54 4B 56";
// These ten bytes fill offsets 6 to 15, between the size word and the four table words at 0x10.
constexpr std::string_view FIXED_WORDS = "00 00 02 00 03 00 4B 00 00 00";
constexpr std::string_view FIXED_TAIL = "01 00 00 00 FF 00";

// `paragraphs` is the file's length in units of 16 bytes, low byte first: "06 00" stands for 96
// bytes. `tables` gives the W, A, P and S tables' offsets in the same unit, with 0 for an absent
// table, so "00 00 02 00 00 00 03 00" puts A at 0x20 and S at 0x30. The closing "00 CC" is the
// empty title's NUL and the byte that fills up to 0x20.
std::string header(std::string_view paragraphs, std::string_view tables) {
  return std::string(HEADER_START) + " " + std::string(paragraphs) + " " +
         std::string(FIXED_WORDS) + " " + std::string(tables) + " " + std::string(FIXED_TAIL) +
         " 00 CC";
}

std::string fill(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += i == 0 ? "CC" : " CC";
  return text;
}

TEST(SongFile, WholeFilesMatchByteForByte) {
  struct Case {
    const char* label;
    std::string_view mml;
    std::string expected;
  };
  // In the first case the S table holds an 8-byte directory, an 11-byte score head and codes of 10
  // and 4 bytes. The head has count 2, mask 03 and code offsets 0B (11, right behind the head) and
  // 15 (21 = 11 + 10). That makes 33 bytes, so 15 fill bytes complete the table's three
  // paragraphs.
  const std::vector<Case> cases = {
      {"three-line road", "#0 t120 o5 l8 c d e4.\n#1 o3 r2 g\n@A1\n",
       header("06 00", "00 00 02 00 00 00 03 00") + " 41 01 01 00 01 08 00 00 " + fill(8) +
           " 53 01 03 00 00 08 00 00"
           " 02 03 0B 00 15 00 00 00 00 00 00"
           " C0 78 00 C1 18 60 64 69 48 FF 01 60 3E FF " +
           fill(15)},
      {"one channel line", "#0 c",
       header("04 00", "00 00 00 00 00 00 02 00") +
           " 53 01 02 00 00 08 00 00 01 01 0B 00 00 00 00 00 00 00 00 48 FF CC " + fill(10)},
      {"definitions and two channels", "@1\n@A2\n#0 c\n#2 r\n",
       header("06 00", "02 00 03 00 00 00 04 00") + " 57 01 01 00 01 08 00 00 " + fill(8) +
           " 41 01 01 00 02 08 00 00 " + fill(8) +
           " 53 01 02 00 00 08 00 00 02 05 0B 00 00 00 0D 00 00 00 00 48 FF 00 FF CC " + fill(8)},
      {"empty source", "",
       header("04 00", "00 00 00 00 00 00 02 00") +
           " 53 01 02 00 00 08 00 00 00 00 00 00 00 00 00 00 00 00 00 CC " + fill(12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto file = compile_song(c.mml);
    // Passing the expected text through unhex and hex gives both sides the same spacing, so only
    // the byte values count.
    EXPECT_EQ(hex(file), hex(unhex(c.expected)));
    expect_well_made(file);
  }
}

// The first table of a file with an empty title starts at 0x20.
std::string first_table_hex(std::string_view mml, std::size_t length) {
  const auto file = compile_song(mml);
  expect_well_made(file);
  // `length` must not reach past the end of the file, because subspan does not check its bounds.
  return hex(std::span(file).subspan(0x20, length));
}

TEST(SongFile, DirectoriesFromDefinitionLines) {
  struct Case {
    const char* label;
    std::string_view mml;
    std::string expected;  // from offset 0x20
  };
  // A directory is 4 bytes plus 4 for each entry, and an entry is an id byte, offset_low and a
  // 16-bit paragraph count. Two entries put the empty items at 12, written 0C 00 00. Four put them
  // at 20, written 04 01 00, since 20 = 4 + 16 x 1. The id 1000000 is 0xF4240, which leaves 40.
  const std::vector<Case> cases = {
      {"ids keep their low 8 bits", "@5\n@1000000\n",
       "57 02 01 00 05 0C 00 00 40 0C 00 00 " + fill(4)},
      {"four entries take two paragraphs", "@256\n@0\n@1\n@2\n",
       "57 04 02 00 00 04 01 00 00 04 01 00 01 04 01 00 02 04 01 00 " + fill(12)},
      {"negative A id", "@A-3\n", "41 01 01 00 FD 08 00 00 " + fill(8)},
      {"equal ids stay separate", "@P7\n@P7\n", "50 02 01 00 07 0C 00 00 07 0C 00 00 " + fill(4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto expected = unhex(c.expected);
    EXPECT_EQ(first_table_hex(c.mml, expected.size()), hex(expected));
  }
}

// The source names channel 3 first, yet the codes lie in channel order. Mask 0A has bits 1 and 3
// set. The head keeps a slot for all four channels, with 0 for the absent ones, and channel 3
// begins at 0E = 11 + 3.
TEST(SongFile, ChannelsOneAndThreeLieBackToBack) {
  // Channel 1: 48 4C FF (3 bytes), channel 3: FF; the item is 15 bytes, odd.
  EXPECT_EQ(first_table_hex("#3\n#1 cd\n", 32),
            hex(unhex("53 01 02 00 00 08 00 00 02 0A 00 00 0B 00 00 00 0E 00 00 48 4C FF FF CC " +
                      fill(8))));
}

TEST(SongFile, EvenItemHasNoFillByte) {
  // The score head (11 bytes) and 48 4C FF make an item of 14 bytes.
  const auto file = compile_song("#0 cd\n");
  expect_well_made(file);
  // 0x28 is the S table's start at 0x20 plus its 8-byte directory. The two CC bytes at the end
  // already belong to the paragraph fill.
  EXPECT_EQ(hex(std::span(file).subspan(0x28, 16)),
            hex(unhex("01 01 0B 00 00 00 00 00 00 00 00 48 4C FF CC CC")));
  // The item ends at 0x28 + 14 = 54, and ten fill bytes bring the file to 64.
  EXPECT_EQ(file.size(), 64u);
}

// A sink that records the size of every write and can refuse from the n-th on.
class RecordingSink final : public ByteSink {
 public:
  // `fail_from` counts accepted writes from 0. The default is a count that is never reached, so
  // such a sink refuses only empty blocks.
  explicit RecordingSink(std::size_t fail_from = SIZE_MAX) : fail_from_(fail_from) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    if (bytes.empty()) return false;  // an empty block must never be taken for a failure
    // The number of accepted writes is also the index of this one. A refused write adds nothing to
    // `sizes`, so once the limit is reached, later writes are refused too.
    if (sizes.size() >= fail_from_) return false;
    sizes.push_back(bytes.size());
    return true;
  }
  std::vector<std::size_t> sizes;

 private:
  std::size_t fail_from_;
};

// A FatalError from the compiler passes through here just like one from the writer, so a test of
// write failures needs MML that compiles.
void write_to(ByteSink& sink, std::string_view mml) {
  MemorySource source(mml);
  SongModel model = compile_source(source);
  write_song_file(model, sink);
}

TEST(SongWriter, WritesInOnePassInTheFixedOrder) {
  RecordingSink sink;
  write_to(sink, "#0 c");
  // header, title, fill, S directory, score head, channel 0, even fill, ten fill bytes
  const std::vector<std::size_t> expected = {30, 1, 1, 8, 11, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  // The sizes add up to 64. Up to the code they make 53, the even fill gives 54 and ten more reach
  // the next multiple of 16. Fill goes out one byte per write, so writing it as a block would
  // change this list even though the file stayed the same.
  EXPECT_EQ(sink.sizes, expected);
}

// The definitions here have empty items, and the sink returns false for an empty block. A writer
// that handed one over would take that for a failure and throw.
TEST(SongWriter, EmptyItemsAreNoWriteError) {
  RecordingSink sink;
  write_to(sink, "@1\n@A2\n@P3\n");
  std::size_t total = 0;
  for (std::size_t size : sink.sizes) total += size;
  // The S table needs two paragraphs even without channels: 8 directory bytes and an 11-byte head
  // make 19, rounded up to 32. The whole file is 16 x 7 = 112 bytes.
  EXPECT_EQ(total, 16u * (2 + 1 + 1 + 1 + 2));  // header, W, A, P, S
}

TEST(SongWriter, RefusedBlockOrFillIsAWriteError) {
  // Write 0 is the header (a block), write 2 the title's fill byte.
  for (std::size_t fail_from : {0u, 2u, 6u}) {
    SCOPED_TRACE(fail_from);
    RecordingSink sink(fail_from);
    try {
      write_to(sink, "#0 c");
      // Without this line a writer that ignored the refusal would pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.message(), "@@@File write error\n");
    }
  }
}

TEST(SongWriter, PadOutputFillsToTheAlignment) {
  struct Case {
    std::size_t position;
    std::uint32_t alignment;
    std::size_t fill_bytes;
  };
  // A position already on the boundary gets no fill at all, not a whole unit: 32 stays 32, while
  // 31 gets one byte and 54 gets ten.
  for (const Case& c :
       {Case{31, 16, 1}, Case{54, 16, 10}, Case{32, 16, 0}, Case{13, 2, 1}, Case{14, 2, 0}}) {
    SCOPED_TRACE(c.position);
    MemorySink sink;
    SongWriter writer(sink);
    // Writing a block of this size is how the writer is brought to the wanted position before it
    // pads.
    const std::vector<std::uint8_t> block(c.position, 0);
    writer.write_block(block);
    writer.pad_output(c.alignment);
    EXPECT_EQ(writer.output_position(), c.position + c.fill_bytes);
    EXPECT_EQ(hex(std::span(sink.bytes()).subspan(c.position)),
              hex(std::vector<std::uint8_t>(c.fill_bytes, 0xCC)));
  }
}

// Each record of a layout in its file form, and each item's and code's bytes.
std::string dump(const SongLayout& song) {
  std::string text =
      "header " + hex(encode_header(song.header)) + "\ntitle '" + std::string(song.title) + "'\n";
  // The entries are pointers to members of SongLayout, so one loop serves each definition table.
  // An absent table leaves no line, whereas a present one shows at least its directory.
  for (auto member : DEFINITION_TABLES) {
    const std::optional<DefinitionTable>& table = song.*member;
    if (!table) continue;
    text += "table " + hex(encode_directory(table->directory)) + "\n";
    for (auto item : table->items) text += "  item " + hex(item) + "\n";
  }
  if (song.s_table) {
    text += "table " + hex(encode_directory(song.s_table->directory)) + "\n";
    for (const ScoreItem& item : song.s_table->items) {
      text += "  score " + hex(encode_score_head(item.head)) + "\n";
      for (std::size_t n = 0; n < CHANNEL_COUNT; ++n) {
        // An absent channel is skipped, while a present one gets its number even if its code is
        // empty, so the two cases stay apart in the text.
        if (item.channels[n]) {
          text += "    " + std::to_string(n) + ": " + hex(*item.channels[n]) + "\n";
        }
      }
    }
  }
  return text;
}

// The files of a folder, in name order.
std::vector<std::filesystem::path> files_in(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> paths;
  // A missing folder throws here, so the test fails instead of quietly running without its seeds.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    paths.push_back(entry.path());
  }
  // Directory iteration has no specified order. Sorting keeps the order of the cases the same from
  // run to run.
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(SongFileDecoder, ReadsBackTheLayoutItWasWrittenFrom) {
  struct Source {
    std::string label;
    std::string mml;
  };
  std::vector<Source> sources = {
      {"no channels", "@1\n@A1\n@P1\n@P2\n"},
      // Code holding the fill byte (V1) and the end marker (S-2, Q61, C flat
      // of octave 1) before its end, in the last channel too.
      {"fill and end markers inside codes", "#0 v1\n#1 s-2 v1 q61\n#3 o1 c-4 v1 v1\n"},
  };
  for (const auto& path : files_in(std::filesystem::path(KVMC_FUZZ_DIR) / "seeds")) {
    sources.push_back({path.filename().string(), test::read_file(path)});
  }
  // A fast-pass seed is a channel line behind two bytes of channel state.
  for (const auto& path : files_in(std::filesystem::path(KVMC_FUZZ_DIR) / "fast-pass-seeds")) {
    // substr throws for a file shorter than two bytes, so each seed in this folder needs at least
    // its state bytes.
    sources.push_back({path.filename().string(), "#0 " + test::read_file(path).substr(2)});
  }
  for (const auto& path : files_in(KVMC_EXAMPLES_DIR)) {
    if (path.extension() == ".mml") {
      sources.push_back({path.filename().string(), test::read_file(path)});
    }
  }
  for (const Source& source : sources) {
    SCOPED_TRACE(source.label);
    MemorySource input(source.mml);
    SongModel model;
    // Only the compile step may fail. A FatalError from laying out or writing the song is outside
    // this block and fails the test.
    try {
      model = compile_source(input);
    } catch (const FatalError&) {
      continue;  // a seed for an error
    }
    const SongLayout layout = lay_out_song(song_content(model));
    MemorySink sink;
    write_song(layout, sink);
    expect_well_made(sink.bytes());
    const Decoded<SongLayout> song = decode_song_file(sink.bytes());
    ASSERT_TRUE(song) << song.problem().text;
    // Equal bytes alone would not show where the decoder separated the pieces: codes split at the
    // wrong end marker still join up to the same file. The dump compares each piece by itself.
    EXPECT_EQ(dump(*song), dump(layout));
  }
}

// Two scores behind a W table, as the layout lays out any song content. The
// first score's last code holds the end marker before its own.
std::vector<std::uint8_t> two_scores_file() {
  const std::vector<std::uint8_t> note = unhex("48 FF");
  // The first FF belongs to the command's argument and only the last one ends the code, so a
  // reader that stops at the first FF would cut it short.
  const std::vector<std::uint8_t> s_command = unhex("E2 FE FF FF");
  SongContent content;
  content.w_entries = {{1, {}}};
  content.scores.push_back({0, "", {note, std::nullopt, s_command, std::nullopt}});
  content.scores.push_back({1, "", {}});
  MemorySink sink;
  write_song(lay_out_song(content), sink);
  return sink.take();
}

TEST(SongFileCheck, TwoScoresLieBackToBack) {
  const auto file = two_scores_file();
  // Score 0 takes 11 + 2 + 4 = 17 bytes and one even fill, so score 1 begins at 0x3C + 18 = 0x4E.
  // Its directory entry says 0E 01 00, which is 14 + 16 = 30 from the table's start at 0x30.
  EXPECT_EQ(hex(file),
            hex(unhex("5A 54 4B 56 06 00 00 00 02 00 03 00 4B 00 00 00"
                      "02 00 00 00 00 00 03 00 01 00 00 00 FF 00 00 CC"
                      "57 01 01 00 01 08 00 00 CC CC CC CC CC CC CC CC"        // W at 0x20
                      "53 02 03 00 00 0C 00 00 01 0E 01 00"                    // S at 0x30
                      "02 05 0B 00 00 00 0D 00 00 00 00 48 FF E2 FE FF FF CC"  // score 0 at 0x3C
                      "00 00 00 00 00 00 00 00 00 00 00 CC"                    // score 1 at 0x4E
                      "CC CC CC CC CC CC")));
  expect_well_made(file);
}

TEST(SongFileCheck, AcceptsWhatTheCompilerWrites) {
  // The sources range from an empty one, whose score has no channels, to one that yields all four
  // tables.
  for (std::string_view mml : {"", "#0 v1 c d\n#1\n#2 s-2\n#3 \\-1\n", "@1\n@A1\n@P1\n#1 c\n"}) {
    SCOPED_TRACE(mml);
    expect_well_made(compile_song(mml));
  }
}

TEST(SongFileCheck, FindsTheFirstBrokenInvariant) {
  const auto good = two_scores_file();
  struct Patch {
    std::size_t at;
    std::uint8_t value;
  };
  struct Case {
    const char* label;
    std::vector<Patch> patches;
    FormatProblem expected;
    std::optional<std::size_t> length = {};  // cut or, with fill bytes, lengthened to this
  };
  // The expected offset is where the problem is reported, which need not be the patched byte.
  // Setting 0x42 to 0B gives channel 2 the same start as channel 0, so channel 0's code becomes
  // empty and is reported at 0x3C + 0x0B = 0x47. Where an earlier check would hide the wanted one,
  // several values change together: the case with one S paragraph too many also sets
  // file_paragraphs to 7 and lengthens the file to 0x70, so that its length still agrees.
  const std::vector<Case> cases = {
      {"shorter than the header", {}, {29, "the file ends inside the 30-byte header"}, 29},
      {"magic", {{0x00, 'X'}}, {0x00, "the header's magic or a fixed field is wrong"}},
      {"fixed byte", {{0x1C, 0xFE}}, {0x1C, "the header's magic or a fixed field is wrong"}},
      {"file_paragraphs", {{0x04, 7}}, {0x60, "the file's length is not 16 x file_paragraphs"}},
      {"cut at a paragraph", {}, {0x50, "the file's length is not 16 x file_paragraphs"}, 0x50},
      {"title without its NUL", {{0x04, 2}, {0x1E, 'T'}}, {0x20, "the title has no NUL"}, 0x20},
      {"title fill", {{0x1F, 0x00}}, {0x1F, "a byte that should be fill is not the fill byte"}},
      {"W entries past the file",
       {{0x21, 0x40}},
       {0x60, "the file ends inside a table directory's entries"}},
      {"W table past the file", {{0x22, 0x10}}, {0x20, "a table runs past the end of the file"}},
      {"S table at the file's end",
       {{0x16, 0x06}},
       {0x60, "the file ends inside a table directory"}},
      {"W directory past its table",
       {{0x22, 0x00}},
       {0x20, "a table directory is larger than its table"}},
      {"W item inside its directory",
       {{0x25, 0x04}},
       {0x24, "an item lies before the previous one or outside its table"}},
      {"score items out of order",
       {{0x35, 0x20}},
       {0x38, "an item lies before the previous one or outside its table"}},
      {"score item past its table",
       {{0x3A, 0x05}},
       {0x38, "an item lies before the previous one or outside its table"}},
      {"last score item at the file's end",
       {{0x39, 0x00}, {0x3A, 0x03}},
       {0x60, "the file ends inside a score item's head"}},
      {"score name into the next item",
       {{0x46, 'N'}},
       {0x3C, "a score item's head runs past its item"}},
      {"score name without its NUL", {{0x58, 'N'}}, {0x60, "a score name has no NUL"}},
      {"code inside the head",
       {{0x3E, 0x0A}},
       {0x3E, "a channel's code lies before the previous one or outside its item"}},
      {"codes out of order",
       {{0x3E, 0x0D}, {0x42, 0x0C}},
       {0x42, "a channel's code lies before the previous one or outside its item"}},
      {"code past its item",
       {{0x42, 0x20}},
       {0x42, "a channel's code lies before the previous one or outside its item"}},
      {"W table offset",
       {{0x10, 0x03}},
       {0x10, "a table does not begin where the previous piece ends"}},
      {"W type letter", {{0x20, 'A'}}, {0x20, "a table directory has the wrong type letter"}},
      {"S type letter", {{0x30, 'P'}}, {0x30, "a table directory has the wrong type letter"}},
      {"W without entries", {{0x21, 0x00}}, {0x20, "a table directory has no entries"}},
      {"offset_low above 15", {{0x25, 0x10}}, {0x24, "a directory entry's offset_low is above 15"}},
      {"W item behind its directory",
       {{0x25, 0x0A}},
       {0x24, "a W, A or P item is not empty at the directory's end"}},
      {"W table fill", {{0x2F, 0x00}}, {0x2F, "a byte that should be fill is not the fill byte"}},
      {"last code two bytes short of the next score",
       {{0x4C, 0xCC}},
       {0x4E, "a score item does not begin where the previous piece ends"}},
      {"channel count",
       {{0x3C, 3}},
       {0x3C, "a score item's channel count does not match its mask"}},
      {"mask bit above channel 3",
       {{0x3D, 0x14}},
       {0x3C, "a score item's channel count does not match its mask"}},
      {"mask exactly the bit above channel 3",
       {{0x4E, 1}, {0x4F, 0x10}},
       {0x4E, "a score item's channel count does not match its mask"}},
      {"absent channel with an offset",
       {{0x40, 0x01}},
       {0x40, "an absent channel has a code offset"}},
      {"gap before the first code",
       {{0x3E, 0x0C}},
       {0x3E, "the first channel's code does not begin behind the name"}},
      {"code without its end marker",
       {{0x48, 0x00}},
       {0x48, "a channel's code does not end in the end marker"}},
      {"empty code", {{0x42, 0x0B}}, {0x47, "a channel's code does not end in the end marker"}},
      {"last code without its end marker",
       {{0x4C, 0x00}},
       {0x4C, "a channel's code does not end in the end marker"}},
      {"fill behind a name",
       {{0x59, 0x00}},
       {0x59, "a byte that should be fill is not the fill byte"}},
      {"S table fill", {{0x5F, 0x00}}, {0x5F, "a byte that should be fill is not the fill byte"}},
      {"S table_paragraphs one too many",
       {{0x04, 7}, {0x32, 4}},
       {0x30, "a table's table_paragraphs does not fit its items"},
       0x70},
      {"no S table", {{0x16, 0x00}}, {0x16, "the file has no S table"}},
      {"bytes behind the last table",
       {{0x04, 7}},
       {0x60, "bytes stand behind the last table"},
       0x70},
  };
  // The unpatched file has to pass first, or a case could report a problem that its patch did not
  // cause.
  ASSERT_EQ(check_song_file(good), std::optional<FormatProblem>());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto bad = good;
    // The length changes before the patches are applied, so patch offsets refer to the resized
    // file. Added bytes are fill.
    if (c.length) bad.resize(*c.length, FILL_BYTE);
    for (const Patch& patch : c.patches) {
      // at() throws if the patch lies outside the resized file, and the comparison rejects a patch
      // that would change nothing.
      ASSERT_NE(bad.at(patch.at), patch.value);
      bad[patch.at] = patch.value;
    }
    EXPECT_EQ(check_song_file(bad), c.expected);
  }
}

// Whatever one byte becomes, the check finds a problem or the file still
// reads back to itself: nothing the writer would not write passes.
TEST(SongFileCheck, EveryChangedByteIsFoundOrReadsBack) {
  const auto good = two_scores_file();
  for (std::size_t at = 0; at < good.size(); ++at) {
    // The counter is an int because an 8-bit one would wrap from 0xFF to 0 and the loop would not
    // end.
    for (int value = 0; value <= 0xFF; ++value) {
      auto changed = good;
      changed[at] = static_cast<std::uint8_t>(value);
      // A found problem is a good outcome. Some changes give another valid file instead, such as a
      // different W id at 0x24, and those must survive the round trip.
      if (check_song_file(changed)) continue;
      SCOPED_TRACE(testing::Message() << "byte " << at << " = " << value);
      expect_well_made(changed);
    }
  }
}

TEST(SongFileCheck, SurvivesAnyPrefix) {
  const auto good = compile_song("@1\n@A2\n#0 cde\n#3 r\n");
  // The full length is left out because the whole file is valid. Even a cut on a paragraph
  // boundary must be reported, since the header still states the full size.
  for (std::size_t length = 0; length < good.size(); ++length) {
    EXPECT_TRUE(check_song_file(std::span(good).first(length)).has_value()) << length;
  }
}

}  // namespace
}  // namespace kvmc

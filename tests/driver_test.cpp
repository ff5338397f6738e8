// The command line, and whole kvmc runs through the real executable: exit
// status, both output streams, and what happens to the song file.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

#include "compile/compile.hpp"
#include "driver/command_line.hpp"
#include "output_cases.hpp"
#include "songfile/check.hpp"
#include "support/messages.hpp"
#include "test_support.hpp"

namespace kvmc {
namespace {

using test::hex;

// The expected usage text is spelled out here instead of taken from usage_text(), so a change to
// the program's wording fails a test. The process runs below expect it on standard output, with
// status 1 and nothing on standard error.
constexpr std::string_view USAGE =
    "kvmc  MML compiler for 'Kestrova' ver0.03\n"
    "Usage: kvmc <mml_file> <out_file>\n";

TEST(CommandLine, UsageTextIsExact) {
  EXPECT_EQ(usage_text(), USAGE);
}

// Switches may stand anywhere among the names. "/I" counts in either case and with text behind it,
// while any other switch in the table refuses the whole line, even when two names are present. Of
// the names left, the first is the source and the last the song file, so fewer than two mean
// usage.
TEST(CommandLine, ArgumentsTable) {
  struct Case {
    std::vector<const char*> arguments;
    // The pair holds the source path first, then the song path.
    std::optional<std::pair<std::string, std::string>> files;  // nothing: usage
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{"song.mml"}, std::nullopt},
      {{"song.mml", "song.bin"}, {{"song.mml", "song.bin"}}},
      {{"/I", "song.mml", "song.bin"}, {{"song.mml", "song.bin"}}},
      {{"song.mml", "/i", "song.bin"}, {{"song.mml", "song.bin"}}},
      {{"song.mml", "song.bin", "/Ifoo"}, {{"song.mml", "song.bin"}}},
      {{"/x", "song.mml", "song.bin"}, std::nullopt},
      {{"song.mml", "song.bin", "/"}, std::nullopt},
      {{"song.mml", "/?", "song.bin"}, std::nullopt},
      {{"/etc/passwd", "song.bin"}, std::nullopt},  // "/" begins a switch, never a path
      {{"/i", "/I"}, std::nullopt},
      {{"a.mml", "b.bin", "c.bin"}, {{"a.mml", "c.bin"}}},  // the last name is the song file
      {{"-a.mml", "-"}, {{"-a.mml", "-"}}},                 // "-" begins a name like any other
  };
  for (const Case& c : cases) {
    std::string label;
    for (const char* argument : c.arguments) label += std::string(argument) + " ";
    SCOPED_TRACE(label);
    const auto command = parse_command_line(c.arguments);
    // This must be an ASSERT: the block below dereferences c.files after testing only command,
    // which is valid only when both are present or both absent. A mismatch ends the whole test, so
    // later rows are not run.
    ASSERT_EQ(command.has_value(), c.files.has_value());
    if (command) {
      EXPECT_EQ(command->source_path, c.files->first);
      EXPECT_EQ(command->song_path, c.files->second);
    }
  }
}

// What a run must leave behind under the song file's name.
enum class SongFile { Absent, Untouched, Compiled };

// Rows fill this by position, so the two defaulted members stay last, and a row that sets
// song_exists_before must also spell out its source. The string views own nothing: whatever they
// refer to has to outlive the table.
struct RunCase {
  const char* label;
  std::vector<std::string> arguments;
  int status;
  std::string_view out;
  std::string_view err;
  // This is about "song.bin" in the run's directory, even when the arguments name another output.
  // The row writing to "dangling.bin" therefore expects Compiled, because the link leads to
  // song.bin.
  SongFile song;
  std::string_view source = "#0 t120 o5 l8 c d e4.\n#1 o3 r2 g\n@A1\n";
  // When true, song.bin holds OLD_SONG before the run. A row expecting Untouched needs it, since
  // that check reads OLD_SONG back.
  bool song_exists_before = false;
};

// Plain text that no compiled song can equal, as those begin with the bytes 5A 54 4B 56.
constexpr std::string_view OLD_SONG = "old song file\n";

TEST(KvmcProcess, RunsTable) {
  const std::vector<std::uint8_t> song = compile_song("#0 c\n");
  const std::string song_as_source(song.begin(), song.end());
  const std::vector<RunCase> cases = {
      {"no arguments", {}, 1, USAGE, "", SongFile::Absent},
      {"one file name", {"song.mml"}, 1, USAGE, "", SongFile::Absent},
      {"bad switch first", {"/x", "song.mml", "song.bin"}, 1, USAGE, "", SongFile::Absent},
      {"bad switch last",
       {"song.mml", "song.bin", "/?"},
       1,
       USAGE,
       "",
       SongFile::Untouched,
       "#0 c",
       true},
      {"plain", {"song.mml", "song.bin"}, 0, "", "", SongFile::Compiled},
      {"with /I", {"/I", "song.mml", "song.bin"}, 0, "", "", SongFile::Compiled},
      {"replaces an old song",
       {"song.mml", "song.bin"},
       0,
       "",
       "",
       SongFile::Compiled,
       "#0 c\n",
       true},
      {"missing source",
       {"none.mml", "song.bin"},
       1,
       "",
       "Can't open MML file\n",
       SongFile::Untouched,
       "",
       true},
      {"source error",
       {"song.mml", "song.bin"},
       1,
       "",
       "Can't use length 0\n",
       SongFile::Untouched,
       "#0 c\n#0 l0\n",
       true},
      {"directory as source",
       {"folder", "song.bin"},
       1,
       "",
       "Can't read MML file\n",
       SongFile::Untouched,
       "",
       true},
      {"song in a missing folder",
       {"song.mml", "nowhere/song.bin"},
       1,
       "",
       "Can't open out-file\n",
       SongFile::Absent},
      {"folder as song file",
       {"song.mml", "folder"},
       1,
       "",
       "Can't open out-file\n",
       SongFile::Absent},
      {"too many definitions",
       {"song.mml", "song.bin"},
       1,
       "",
       "Too many definitions\n",
       SongFile::Untouched,
       "",
       true},
      // The song file names the source: refused, and the source stays as it was.
      {"source named twice",
       {"song.mml", "song.mml"},
       1,
       "",
       "Can't open out-file\n",
       SongFile::Absent},
      {"song file a hard link to the source",
       {"song.mml", "hard.mml"},
       1,
       "",
       "Can't open out-file\n",
       SongFile::Absent},
      {"song file a symbolic link to the source",
       {"song.mml", "soft.mml"},
       1,
       "",
       "Can't open out-file\n",
       SongFile::Absent},
      {"source named by a symbolic link, song file by its name",
       {"soft.mml", "song.mml"},
       1,
       "",
       "Can't open out-file\n",
       SongFile::Absent},
      {"source with an error named twice",
       {"song.mml", "song.mml"},
       1,
       "",
       "Can't use length 0\n",
       SongFile::Absent,
       "#0 c\n#0 l0\n"},
      // The two names swapped: the song file, read as MML, would compile to an empty song.
      {"a song file as the source",
       {"song.mml", "song.bin"},
       1,
       "",
       "Can't read MML file\n",
       SongFile::Untouched,
       song_as_source,
       true},
      // As if kvmc imported MIDI or read sound: refused before any song file is made.
      {"a MIDI file as the source",
       {"song.mml", "song.bin"},
       1,
       "",
       "Can't read MML file\n",
       SongFile::Untouched,
       test::EMPTY_MIDI_FILE,
       true},
      {"a WAV file as the source",
       {"song.mml", "song.bin"},
       1,
       "",
       "Can't read MML file\n",
       SongFile::Untouched,
       test::EMPTY_WAV_FILE,
       true},
      {"a MIDI file as the source, no song file yet",
       {"song.mml", "song.bin"},
       1,
       "",
       "Can't read MML file\n",
       SongFile::Absent,
       test::EMPTY_MIDI_FILE},
      {"text that begins like a MIDI file",
       {"song.mml", "song.bin"},
       0,
       "",
       "",
       SongFile::Compiled,
       "MThd\n#0 c\n"},
      {"text that begins like a WAV file",
       {"song.mml", "song.bin"},
       0,
       "",
       "",
       SongFile::Compiled,
       "RIFF WAVE\n#0 c\n",
       true},
      {"song file a link to a file not there yet",  // never the source: song.bin is made
       {"song.mml", "dangling.bin"},
       0,
       "",
       "",
       SongFile::Compiled},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    std::string source(c.source);
    if (std::string_view(c.label) == "too many definitions") {
      for (int i = 0; i < 256; ++i) source += "@" + std::to_string(i) + "\n";
    }
    test::write_file(dir / "song.mml", source);
    std::filesystem::create_hard_link(dir / "song.mml", dir / "hard.mml");
    std::filesystem::create_symlink("song.mml", dir / "soft.mml");
    std::filesystem::create_symlink("song.bin", dir / "dangling.bin");
    if (c.song_exists_before) test::write_file(dir / "song.bin", OLD_SONG);

    const auto result = test::run_kvmc_process(c.arguments, dir.path());
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    // No run writes to the source, whatever names it is given by.
    EXPECT_EQ(test::read_file(dir / "song.mml"), source);
    const bool exists = std::filesystem::exists(dir / "song.bin");
    switch (c.song) {
      case SongFile::Absent: EXPECT_FALSE(exists); break;
      case SongFile::Untouched: EXPECT_EQ(test::read_file(dir / "song.bin"), OLD_SONG); break;
      case SongFile::Compiled:
        EXPECT_EQ(test::file_hex(dir / "song.bin"), hex(compile_song(source)));
        break;
    }
  }
}

// The bytes are literal here, so a change in compile_song that would alter both sides of the other
// comparisons still shows up.
TEST(KvmcProcess, WritesTheSongFileByteForByte) {
  test::TempDir dir;
  test::write_file(dir / "song.mml", "@1\n@A2\n#0 c\n#2 r\n");
  const auto result = test::run_kvmc_process({"song.mml", "song.bin"}, dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  // In the last row, the score starts with 02, then the channel mask 05 for channels 0 and 2.
  // Offsets from the score's start follow: 0B 00 leads to byte 11, "48 FF" for the note, and 0D 00
  // to byte 13, "00 FF" for the rest. The absent channels have offset 0.
  EXPECT_EQ(test::file_hex(dir / "song.bin"),
            "5A 54 4B 56 06 00 00 00 02 00 03 00 4B 00 00 00 02 00 03 00 00 00 04 00 "
            "01 00 00 00 FF 00 00 CC 57 01 01 00 01 08 00 00 CC CC CC CC CC CC CC CC "
            "41 01 01 00 02 08 00 00 CC CC CC CC CC CC CC CC 53 01 02 00 00 08 00 00 "
            "02 05 0B 00 00 00 0D 00 00 00 00 48 FF 00 FF CC CC CC CC CC CC CC CC CC");
}

TEST(KvmcProcess, ExampleTuneCompiles) {
  test::TempDir dir;
  const std::string tune =
      test::read_file(std::filesystem::path(KVMC_EXAMPLES_DIR) / "little-waltz.mml");
  // The tune is copied into the run's directory so that it can be given by a bare name; an
  // absolute path would begin with "/" and be taken for a switch.
  test::write_file(dir / "tune.mml", tune);
  const auto result = test::run_kvmc_process({"tune.mml", "tune.bin"}, dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  // An empty result means that the check found nothing wrong. Only the form of the file is tested,
  // so the tune can change without new expected bytes here.
  EXPECT_FALSE(check_song_file(test::as_bytes(test::read_file(dir / "tune.bin"))).has_value());
}

TEST(KvmcProcess, LongerOldSongIsReplacedWhole) {
  test::TempDir dir;
  test::write_file(dir / "song.mml", "#0 c\n");
  // Far longer than the new song, so a writer that failed to truncate the file would leave a tail
  // of "x" and fail the comparison.
  test::write_file(dir / "song.bin", std::string(10000, 'x'));
  const auto result = test::run_kvmc_process({"song.mml", "song.bin"}, dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(test::file_hex(dir / "song.bin"), hex(compile_song("#0 c\n")));
}

TEST(KvmcProcess, ThreeNamesWriteTheLastOnly) {
  test::TempDir dir;
  test::write_file(dir / "a.mml", "#0 c\n");
  const auto result = test::run_kvmc_process({"a.mml", "b.bin", "c.bin"}, dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "b.bin"));
  EXPECT_EQ(test::file_hex(dir / "c.bin"), hex(compile_song("#0 c\n")));
}

TEST(KvmcProcess, ByteOrderMarkInFrontIsSkipped) {
  // Both kinds of first line that the mark used to hide: "#0" and "@".
  for (const std::string_view mml : {"#0 t120 cde\n@1\n", "@A2\n#1 g\n"}) {
    SCOPED_TRACE(mml);
    test::TempDir dir;
    test::write_file(dir / "song.mml", "\xEF\xBB\xBF" + std::string(mml));
    const auto result = test::run_kvmc_process({"song.mml", "song.bin"}, dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // The expected song is compiled from the text without the mark, so equality shows that the
    // mark changed nothing.
    EXPECT_EQ(test::file_hex(dir / "song.bin"), hex(compile_song(mml)));
  }
}

TEST(KvmcProcess, ByteOrderMarkElsewhereIsText) {
  // Behind the first byte the mark is ordinary text: this line is skipped.
  test::TempDir dir;
  test::write_file(dir / "song.mml", "#0 c\n\xEF\xBB\xBF#1 d\n");
  const auto result = test::run_kvmc_process({"song.mml", "song.bin"}, dir.path());
  EXPECT_EQ(result.status, 0);
  // Had the marked line been read as "#1 d", the song would also hold channel 1 and differ from
  // this one.
  EXPECT_EQ(test::file_hex(dir / "song.bin"), hex(compile_song("#0 c\n")));
}

TEST(KvmcProcess, FullDeviceIsAWriteError) {
  // A stand-in for the device in the test's folder (a faulty road replaces it,
  // not the machine's), named by a relative path since "/" begins a switch.
  test::TempDir dir;
  test::write_file(dir / "song.mml", "#0 cde\n");
  test::device_in(dir.path(), "full");
  const auto result = test::run_kvmc_process({"song.mml", "full"}, dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "@@@File write error\n");
  EXPECT_TRUE(std::filesystem::is_character_file(dir / "full"));
}

std::string text_of_bytes(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

test::OutputProgram kvmc_writing() {
  return {
      [](const std::filesystem::path& dir, const std::string& output, test::Privileges privileges) {
        return test::run_kvmc_process({"tune.mml", output}, dir, 0, privileges);
      },
      text_of_bytes(compile_song("#0 c\n")), text_of_bytes(compile_song(test::OUTPUT_TUNE)),
      &test::OutputCase::kvmc_err};
}

// Links followed and kept, a file's other names, its mode and owner, folders,
// devices and long names: the song file arrives where the user meant it, and
// nothing else in the folder changes.
TEST(KvmcSongFile, KeepsWhatTheUserHadTable) {
  test::check_output_cases(kvmc_writing(), test::Privileges::KEPT);
}

TEST(KvmcSongFile, KeepsWhatTheUserHadWithoutRootTable) {
  test::check_output_cases(kvmc_writing(), test::Privileges::DROPPED);
}

// A write past the file-size limit is a write error, not the end of the
// process by SIGXFSZ: an old song file replaced by a rename is left byte for
// byte; one written in place (it has two names) keeps what the limit let
// through, on both names.
TEST(KvmcSongFile, FileSizeLimitIsAWriteError) {
  const std::string source = "#0 " + std::string(1023, 'c') + "\n";  // a song of 1088 bytes
  const std::string song = text_of_bytes(compile_song(source));
  ASSERT_GT(song.size(), 1024u);
  struct Case {
    const char* label;
    bool two_names;
    std::vector<std::string> names;  // all that is in the folder after, nothing partial
  };
  const std::vector<Case> cases = {
      {"one name", false, {"song.bin", "song.mml"}},
      {"two names", true, {"other.bin", "song.bin", "song.mml"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    test::write_file(dir / "song.mml", source);
    test::write_file(dir / "song.bin", OLD_SONG);
    if (c.two_names) std::filesystem::create_hard_link(dir / "song.bin", dir / "other.bin");
    const auto result = test::run_process(
        "/bin/sh",
        {"-c", "ulimit -f 1 && exec \"$0\" \"$@\"", KVMC_EXECUTABLE, "song.mml", "song.bin"},
        dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "@@@File write error\n");
    const std::string after = test::read_file(dir / "song.bin");
    if (c.two_names) {
      EXPECT_TRUE(!after.empty() && after.size() < song.size() && song.starts_with(after));
      EXPECT_EQ(test::read_file(dir / "other.bin"), after);
    } else {
      EXPECT_EQ(after, OLD_SONG);
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names);
  }
}

bool is_fixed_message(std::string_view text) {
  return is_message_text(text);
}

// Odd and hostile sources: each run either succeeds with a well-made song
// file, or fails with one fixed message and leaves the old song file alone.
TEST(KvmcProcess, HostileSourcesTable) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(20261220);
  std::string binary(64 * 1024, '\0');
  for (char& byte : binary) byte = static_cast<char>(random() & 0xFF);
  std::string definitions;
  for (int i = 0; i < 255; ++i) definitions += "@P" + std::to_string(i) + "\n";
  struct Case {
    const char* label;
    std::string source;
    std::optional<std::string_view> err;  // empty: success; nothing: either outcome
  };
  // The row with NUL bytes passes its length, 10, because the text would otherwise end at the
  // first NUL. The code limit counts the end marker: 1023 notes of one byte each plus the marker
  // make 1024 and fit, while 1024 notes make 1025 and do not.
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"Ctrl-Z only", "\x1A", ""},
      {"CR only", "\r\r\r", ""},
      {"NUL bytes", std::string("\0\0\n\0#0 c\n\0", 10), ""},
      {"begins with the text ZTKV", "ZTKV\n#0 c\n", ""},
      {"random bytes", binary, std::nullopt},
      {"random channel line", "#0 " + binary.substr(0, binary.find('\x1A')), std::nullopt},
      {"255 definitions", definitions, ""},
      {"256 definitions", definitions + "@P9\n", "Too many definitions\n"},
      {"1024 code bytes", "#0 " + std::string(1023, 'c'), ""},
      {"1025 code bytes", "#0 " + std::string(1024, 'c'), "Channel code too long\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    test::write_file(dir / "song.mml", c.source);
    test::write_file(dir / "song.bin", OLD_SONG);
    const auto result = test::run_kvmc_process({"song.mml", "song.bin"}, dir.path());
    EXPECT_EQ(result.out, "");
    if (c.err) {
      EXPECT_EQ(result.err, *c.err);
    }
    const std::string song = test::read_file(dir / "song.bin");
    // The branch follows what the run did, not what the row expects, so the random rows are
    // checked fully whichever way they end.
    if (result.err.empty()) {
      EXPECT_EQ(result.status, 0);
      EXPECT_FALSE(check_song_file(test::as_bytes(song)).has_value());
      EXPECT_EQ(hex(test::as_bytes(song)), hex(compile_song(c.source)));
    } else {
      EXPECT_EQ(result.status, 1);
      EXPECT_TRUE(is_fixed_message(result.err));
      EXPECT_EQ(song, OLD_SONG);
    }
  }
}

// One channel line of 50 MB whose tokens emit nothing but a last note.
std::string huge_line() {
  // The start and each token are 3 bytes long, so the loop stops at 50,000,001 bytes, before the
  // note and line end are added.
  std::string line = "#0 ";
  while (line.size() < 50'000'000) line += "^4 ";
  return line + "c\n";
}

TEST(KvmcProcess, FiftyMegabyteLineIsCompiledWhole) {
  test::TempDir dir;
  test::write_file(dir / "song.mml", huge_line());
  const auto result = test::run_kvmc_process({"song.mml", "song.bin"}, dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  // The only note stands at the very end of the line, so a line cut short anywhere would lose it
  // and give a different song.
  EXPECT_EQ(test::file_hex(dir / "song.bin"), hex(compile_song("#0 c")));
}

TEST(KvmcProcess, LineLargerThanMemoryFailsCleanly) {
  // AddressSanitizer reserves far more address space than any small limit.
  if (test::SANITIZED) GTEST_SKIP() << "an address-space limit cannot hold a sanitized process";
  test::TempDir dir;
  test::write_file(dir / "song.mml", huge_line());
  test::write_file(dir / "song.bin", OLD_SONG);
  // 40 MiB is 41,943,040 bytes, less than the roughly 50,000,000 of the line, yet it must leave
  // the process enough to start and report the failure.
  constexpr long LIMIT_KIB = 40 * 1024;  // the line needs more than this to be held
  const auto result = test::run_kvmc_process({"song.mml", "song.bin"}, dir.path(), LIMIT_KIB);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "@@@Memory not enough\n");
  EXPECT_EQ(test::read_file(dir / "song.bin"), OLD_SONG);
}

}  // namespace
}  // namespace kvmc

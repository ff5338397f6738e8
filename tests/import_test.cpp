// kvmtool import: the MIDI file decoder on good and malformed files, the
// arrangement's rules (grid, voices, tempo, volume, octaves, limits), the MML
// it writes for files that python3-mido wrote, and the round trip from MML
// through MIDI and back over a seeded set of songs.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "compile/compile.hpp"
#include "import/import.hpp"
#include "import/midi_file.hpp"
#include "import/mml_writer.hpp"
#include "import_round_trip.hpp"
#include "kvmtool/kvmtool.hpp"
#include "songfile/events.hpp"
#include "test_support.hpp"
#include "tool_run.hpp"

namespace kvmc::import {
namespace {

constexpr const char* SYSTEM_PYTHON = "/usr/bin/python3";  // the one python3-mido is installed for
const std::string MIDO_SONGS = std::string(KVMC_TESTS_DIR) + "/mido_songs.py";

std::string be32(std::size_t value) {
  const std::vector<std::uint8_t> bytes = {
      static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
      static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  return test::hex(bytes);
}

std::string track(std::string_view events_hex) {
  return "4D 54 72 6B " + be32(test::unhex(events_hex).size()) + " " + std::string(events_hex);
}

// A whole file: the header chunk and the given tracks (hex), format 1 unless said.
std::vector<std::uint8_t> smf(const std::vector<std::string>& tracks,
                              std::string_view division = "00 30",
                              std::string_view format = "00 01") {
  std::string hex =
      "4D 54 68 64 00 00 00 06 " + std::string(format) + " " +
      test::hex(std::vector<std::uint8_t>{0, static_cast<std::uint8_t>(tracks.size())}) + " " +
      std::string(division);
  for (const std::string& events : tracks) hex += " " + track(events);
  return test::unhex(hex);
}

std::string problem_of(std::span<const std::uint8_t> file) {
  const Decoded<MidiFile> decoded = decode_midi_file(file);
  if (decoded) return "decoded";
  std::ostringstream text;
  text << "0x" << std::hex << std::uppercase << decoded.problem().offset << ": "
       << decoded.problem().text;
  return text.str();
}

TEST(MidiDecoder, MalformedFilesGiveTheirOffsetAndWhatIsWrong) {
  const std::string header = "4D 54 68 64 00 00 00 06 00 01 00 01 00 30 ";
  const struct {
    const char* label;
    std::vector<std::uint8_t> file;
    const char* problem;
  } cases[] = {
      {"empty", {}, "0x0: not a MIDI file (no \"MThd\" header chunk)"},
      {"a song file", test::unhex("5A 54 4B 56 00 00"),
       "0x0: not a MIDI file (no \"MThd\" header chunk)"},
      {"header cut off", test::unhex("4D 54 68 64 00 00 00 06 00 01"),
       "0x0: the header chunk is cut off"},
      {"header too short", test::unhex("4D 54 68 64 00 00 00 04 00 01 00 01 00 30"),
       "0x4: the header chunk is shorter than 6 bytes"},
      {"header past the end", test::unhex("4D 54 68 64 00 00 10 00 00 01 00 01 00 30"),
       "0x4: the header chunk's length runs past the end of the file"},
      {"format 2", smf({"00 FF 2F 00"}, "00 30", "00 02"),
       "0x8: the file is not of format 0 or 1 (format 2 holds separate songs)"},
      {"division 0", smf({"00 FF 2F 00"}, "00 00"),
       "0xC: the division is 0 ticks per quarter note"},
      {"SMPTE rate 23", smf({"00 FF 2F 00"}, "E9 28"),
       "0xC: the division's SMPTE frame rate is not 24, 25, 29 or 30"},
      {"SMPTE 0 ticks a frame", smf({"00 FF 2F 00"}, "E8 00"),
       "0xC: the division is 0 ticks per SMPTE frame"},
      {"a track missing", test::unhex(header.substr(0, 30) + "00 02 00 30 " + track("00 FF 2F 00")),
       "0x1A: the file ends before the last track the header counts"},
      {"65535 tracks declared, one there",
       test::unhex(header.substr(0, 30) + "FF FF 00 30 " + track("00 FF 2F 00")),
       "0x1A: the file ends before the last track the header counts"},
      {"chunk head cut off", test::unhex(header + "4D 54 72"),
       "0xE: the file ends before the last track the header counts"},
      {"chunk past the end", test::unhex(header + "4D 54 72 6B 00 00 00 09 00 FF 2F 00"),
       "0xE: a chunk's length runs past the end of the file"},
      {"running status with no status", smf({"00 3C 40"}),
       "0x17: a data byte where a status byte should be (running status with no status before it)"},
      {"number of five bytes", smf({"81 81 81 81 00 90 3C 40"}),
       "0x16: a variable-length number is longer than four bytes"},
      {"number cut off", smf({"00 90 3C 40 81"}),
       "0x1A: a variable-length number runs past the end of its track"},
      {"time and no event", smf({"00 90 3C 40 00"}),
       "0x1A: a track event is cut off after its time"},
      {"event cut off", smf({"00 90 3C"}), "0x17: a MIDI event runs past the end of its track"},
      {"data byte with its high bit", smf({"00 90 C0 40"}),
       "0x18: a MIDI event's data byte has its high bit set"},
      {"system common status", smf({"00 F3 01"}),
       "0x17: a status byte that begins no event of a MIDI file"},
      {"meta event cut off", smf({"00 FF"}), "0x17: a meta event runs past the end of its track"},
      {"meta data past the end", smf({"00 FF 51 05 07 A1"}),
       "0x17: an event's data run past the end of its track"},
      {"sysex past the end", smf({"00 F0 05 01"}),
       "0x17: an event's data run past the end of its track"},
      {"short tempo", smf({"00 FF 51 02 07 A1"}),
       "0x17: a tempo event holds fewer than three bytes"},
      {"tempo of 0", smf({"00 FF 51 03 00 00 00"}),
       "0x17: a tempo event of 0 microseconds per quarter note"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(problem_of(c.file), c.problem);
  }
}

// "start-end channel key velocity" of each note, and "tempo tick microseconds".
std::string facts_of(const std::vector<std::uint8_t>& file) {
  const Decoded<MidiFile> decoded = decode_midi_file(file);
  if (!decoded) return "problem: " + std::string(decoded.problem().text);
  std::string facts;
  for (const MidiNote& note : decoded->notes) {
    facts += std::to_string(note.start) + "-" + std::to_string(note.end) + " " +
             std::to_string(note.channel) + " " + std::to_string(note.key) + " " +
             std::to_string(note.velocity) + "; ";
  }
  for (const MidiTempo& tempo : decoded->tempos) {
    facts += "tempo " + std::to_string(tempo.tick) + " " +
             std::to_string(tempo.microseconds_per_quarter) + "; ";
  }
  return facts + "end " + std::to_string(decoded->end);
}

TEST(MidiDecoder, PairsNotesAcrossRunningStatusAndTracks) {
  const struct {
    const char* label;
    std::vector<std::uint8_t> file;
    const char* facts;
  } cases[] = {
      {"running status, an on of velocity 0 ends a note",
       smf({"00 90 3C 40 30 3C 00 00 3E 7F 18 3E 00 00 FF 2F 00"}),
       "0-48 0 60 64; 48-72 0 62 127; end 72"},
      {"running status carries over a meta event",
       smf({"00 91 3C 40 00 FF 01 01 41 30 3C 00 00 FF 2F 00"}), "0-48 1 60 64; end 48"},
      {"two notes of one key end oldest first",
       smf({"00 90 3C 10 10 90 3C 20 10 80 3C 00 10 80 3C 00"}),
       "0-32 0 60 16; 16-48 0 60 32; end 48"},
      {"a note left sounding ends with its track, an off alone is nothing",
       smf({"00 80 40 00 00 90 3C 40 60 FF 2F 00 00 90 3E 40"}), "0-96 0 60 64; end 96"},
      {"tracks play at once, tempo in any",
       smf({"00 FF 51 03 07 A1 20 00 FF 2F 00", "10 92 3C 40 10 3C 00"}),
       "16-32 2 60 64; tempo 0 500000; end 32"},
      {"other chunks between tracks are passed over",
       test::unhex("4D 54 68 64 00 00 00 06 00 00 00 01 00 60 58 59 5A 21 00 00 00 02 AB CD " +
                   track("00 90 3C 40 60 3C 00")),
       "0-96 0 60 64; end 96"},
      {"sysex skipped", smf({"00 F0 02 01 F7 00 90 3C 40 30 3C 00"}), "0-48 0 60 64; end 48"},
      {"SMPTE time", smf({"00 90 3C 40 60 3C 00"}, "E7 28"), "0-96 0 60 64; end 96"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(facts_of(c.file), c.facts);
  }
}

TEST(MidiDecoder, ManyTracksAndHugeTimesStayBounded) {
  // 65535 empty tracks: the most a header can count, each read in constant work.
  std::string hex = "4D 54 68 64 00 00 00 06 00 01 FF FF 00 30";
  std::vector<std::uint8_t> file = test::unhex(hex);
  const std::vector<std::uint8_t> empty = test::unhex(track("00 FF 2F 00"));
  for (int i = 0; i < 0xFFFF; ++i) file.insert(file.end(), empty.begin(), empty.end());
  const Decoded<MidiFile> many = decode_midi_file(file);
  ASSERT_TRUE(many);
  EXPECT_EQ(many->tracks, 0xFFFF);

  // Times of four-byte deltas add up to no more than the latest tick.
  std::string events;
  for (int i = 0; i < 300; ++i) events += "FF FF FF 7F 90 3C 40 00 3C 00 ";
  const Decoded<MidiFile> late = decode_midi_file(smf({events}));
  ASSERT_TRUE(late);
  EXPECT_EQ(late->end, LATEST_MIDI_TICK);
}

MidiFile song_of(std::vector<MidiNote> notes, std::vector<MidiTempo> tempos = {}) {
  MidiFile file;
  file.division.ticks_per_quarter = 48;  // one file tick is one tick
  file.notes = std::move(notes);
  file.tempos = std::move(tempos);
  return file;
}

// Each channel's lines of music, without the comments.
std::string music_of(const ImportResult& result) {
  if (result.error) return "error: " + *result.error;
  std::istringstream lines(result.mml);
  std::string music;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(";")) continue;
    music += line.substr(0, line.find(" ;")) + "\n";
  }
  return music;
}

std::string warnings_of(const ImportResult& result) {
  std::string text;
  for (const std::string& warning : result.warnings) text += warning + "\n";
  return text;
}

TEST(Import, VoicesGoHomeThenToTheLowestFreeChannel) {
  const struct {
    const char* label;
    std::vector<MidiNote> notes;
    std::vector<int> channels;
    const char* music;
  } cases[] = {
      {"MIDI channels 1 to 4 keep their channels",
       {{0, 48, 0, 60, 127}, {0, 48, 1, 62, 127}, {0, 48, 2, 64, 127}, {0, 48, 3, 65, 127}},
       {},
       "#0 c\n#1 d\n#2 e\n#3 f\n"},
      {"an overlapping note takes the lowest free channel",
       {{0, 96, 1, 60, 127}, {48, 96, 1, 64, 127}, {48, 96, 2, 67, 127}},
       {},
       "#0 re\n#1 c2\n#2 rg\n"},
      {"a chord goes highest first from the home channel",
       {{0, 48, 2, 60, 127}, {0, 48, 2, 64, 127}, {0, 48, 2, 67, 127}},
       {},
       "#0 e\n#1 c\n#2 g\n"},
      {"the chosen list sets the homes: 7 then 3",
       {{0, 48, 2, 60, 127}, {0, 48, 6, 64, 127}},
       {7, 3},
       "#0 e\n#1 c\n"},
      {"MIDI channel 5 is at home in channel 0, 10 is left out",
       {{0, 48, 4, 60, 127}, {0, 48, 9, 36, 127}},
       {},
       "#0 c\n"},
      {"a channel frees at a note's end, not before",
       {{0, 48, 0, 60, 127}, {48, 96, 0, 62, 127}, {47, 60, 0, 64, 127}},
       {},
       "#0 cd\n#1 r%47e14\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ImportOptions options;
    options.grid = 1;
    options.channels = c.channels;
    EXPECT_EQ(music_of(import_midi(song_of(c.notes), options)), c.music);
  }
}

TEST(Import, TempoVolumeOctavesAndGrid) {
  const struct {
    const char* label;
    std::vector<MidiNote> notes;
    std::vector<MidiTempo> tempos;
    std::int64_t grid;
    const char* music;
    const char* warnings;
  } cases[] = {
      {"a tempo goes to the lowest channel with no note across it",
       {{0, 96, 0, 60, 127}, {0, 48, 1, 62, 127}, {48, 96, 1, 64, 127}},
       {{48, 400000}},
       1,
       "#0 c2\n#1 dt150e\n",
       ""},
      {"a channel with notes before a lower one without",
       {{0, 96, 0, 60, 127}, {0, 24, 2, 64, 127}, {24, 96, 2, 65, 127}},
       {{24, 1000000}},
       1,
       "#0 c2\n#2 e8t60f4.\n",
       ""},
      {"else a channel without notes takes it, rather than cut a note",
       {{0, 96, 0, 60, 127}, {0, 96, 1, 62, 127}},
       {{24, 1000000}},
       1,
       "#0 c2\n#1 d2\n#2 r8t60\n",
       ""},
      {"a tempo in a gap splits the rest; one that changes nothing is left out",
       {{0, 48, 0, 60, 127}, {144, 192, 0, 62, 127}},
       {{0, 500000}, {96, 600000}},
       1,
       "#0 crt100rd\n",
       ""},
      {"of two tempos at one tick the last; a return to 120 is a change",
       {{0, 48, 0, 60, 127}, {144, 192, 0, 62, 127}},
       {{0, 600000}, {96, 400000}, {96, 500000}},
       1,
       "#0 t100crt120rd\n",
       ""},
      {"a tempo between two Ts becomes the nearer",
       {{0, 48, 0, 60, 127}},
       {{0, 650000}},
       1,
       "#0 t92c\n",
       ""},
      {"a tempo after the last note still sounds",
       {{0, 48, 0, 60, 127}},
       {{96, 250000}},
       1,
       "#0 crt240\n",
       ""},
      {"inside a note in every channel: channel 0's note is cut",
       {{0, 96, 0, 60, 127}, {0, 96, 1, 62, 127}, {0, 96, 2, 64, 127}, {0, 96, 3, 65, 127}},
       {{24, 1000000}},
       1,
       "#0 c8t60c4.\n#1 d2\n#2 e2\n#3 f2\n",
       "a tempo change falls inside a note in every channel: channel 0's note is cut in two "
       "there (bar 1)\n"},
      {"two cuts in one note make three",
       {{0, 96, 0, 60, 127}, {0, 96, 1, 62, 127}, {0, 96, 2, 64, 127}, {0, 96, 3, 65, 127}},
       {{24, 1000000}, {48, 666667}},
       1,
       "#0 c8t60c8t90c\n#1 d2\n#2 e2\n#3 f2\n",
       "a tempo change falls inside a note in every channel: channel 0's note is cut in two "
       "there (bar 1)\n"},
      {"velocities become the nearest V, a tie the louder, never V0; only changes are written",
       {{0, 48, 0, 60, 1},
        {48, 96, 0, 60, 64},
        {96, 144, 0, 60, 63},
        {144, 192, 0, 60, 127},
        {192, 240, 0, 60, 22}},
       {},
       1,
       "#0 v1cv10ccv20c v4c\n",
       ""},
      {"octaves step or jump, whichever is shorter",
       {{0, 48, 0, 72, 127}, {48, 96, 0, 96, 127}, {96, 144, 0, 84, 127}, {144, 192, 0, 38, 127}},
       {},
       1,
       "#0 >co7c<co2d\n",
       ""},
      {"keys the player cannot sound move by octaves",
       {{0, 48, 0, 24, 127}, {48, 96, 0, 25, 127}, {96, 144, 0, 127, 127}},
       {},
       1,
       "#0 o2cc+o8g\n",
       "3 notes outside D1 to B8, which the player sounds, moved by octaves into it (bar 1)\n"},
      {"the grid moves edges to its nearest point; a short note keeps one step",
       {{1, 47, 0, 60, 127}, {100, 101, 0, 62, 127}},
       {},
       12,
       "#0 crd16\n",
       ""},
      {"notes beyond four voices are dropped and their bars named",
       {{0, 48, 0, 60, 127},
        {0, 48, 0, 62, 127},
        {0, 48, 0, 64, 127},
        {0, 48, 0, 65, 127},
        {0, 48, 0, 67, 127},
        {384, 432, 0, 60, 127},
        {384, 432, 0, 62, 127},
        {384, 432, 0, 64, 127},
        {384, 432, 0, 65, 127},
        {384, 432, 0, 67, 127},
        {384, 432, 0, 69, 127}},
       {},
       1,
       "#0 gr1.. a\n#1 fr1.. g\n#2 er1.. f\n#3 dr1.. e\n",
       "3 notes beyond four voices dropped (bars 1 and 3)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ImportOptions options;
    options.grid = c.grid;
    const ImportResult result = import_midi(song_of(c.notes, c.tempos), options);
    EXPECT_EQ(music_of(result), c.music);
    EXPECT_EQ(warnings_of(result), c.warnings);
  }
}

TEST(Import, SmpteTimeCountsSecondsAtTheFirstTempo) {
  const struct {
    int frames_per_second;
    int ticks_per_frame;
    std::int64_t ticks;  // half a second, a quarter at T120
    const char* music;
  } cases[] = {{25, 40, 500, "#0 cd\n"},
               {24, 10, 120, "#0 cd\n"},
               {30, 2, 30, "#0 cd\n"},
               {29, 100, 1499, "#0 cd\n"}};  // 29.97 frames a second: 1498.5 ticks
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames_per_second);
    MidiFile file = song_of({{0, c.ticks, 0, 60, 127}, {c.ticks, 2 * c.ticks, 0, 62, 127}},
                            {{0, 1000000}});  // a tempo means nothing in seconds
    file.division = {0, c.frames_per_second, c.ticks_per_frame};
    EXPECT_EQ(music_of(import_midi(file, {})), c.music);
  }
}

TEST(Import, LinesKeepToEightyColumnsAndChooseTheirLength) {
  std::vector<MidiNote> notes;
  for (std::int64_t i = 0; i < 64; ++i)
    notes.push_back({i * 24, i * 24 + 24, 0, static_cast<std::uint8_t>(60 + i % 24), 127});
  ImportOptions options;
  options.source_name = "tune\n#0 c.mid";  // no control byte reaches the text
  options.options_text = "--grid 64";
  const ImportResult result = import_midi(song_of(notes), options);
  EXPECT_EQ(result.mml,
            "; imported from the MIDI file 'tune?#0 c.mid'\n"
            "; options: --grid 64\n"
            "#0 l8 cc+dd+eff+g g+aa+b>cc+dd+ eff+gg+aa+b <cc+dd+eff+g g+aa+b>cc+dd+ ; bar 1\n"
            "#0 eff+gg+aa+b <cc+dd+eff+g g+aa+b>cc+dd+ ; bar 6\n");
  std::istringstream lines(result.mml);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), LINE_WIDTH) << line;
}

TEST(Import, AChannelPastItsCodeAreaIsAnError) {
  // Notes of changing lengths, two bytes each: channel 1 passes 1024 bytes in bar 22.
  std::vector<MidiNote> notes;
  std::int64_t tick = 0;
  for (int i = 0; i < 700; ++i) {
    const std::int64_t ticks = 5 + i % 3;
    notes.push_back({tick, tick + ticks, 1, 60, 127});
    tick += ticks;
  }
  ImportOptions options;
  options.grid = 1;
  const ImportResult result = import_midi(song_of(notes), options);
  EXPECT_EQ(music_of(result),
            "error: channel 1 needs 1169 bytes of event code, more than the 1024 it holds: it "
            "passes them in bar 20");
  EXPECT_TRUE(result.mml.empty());

  // 1023 notes of the default length and the end marker fill the code area exactly.
  for (const std::size_t count : {std::size_t{1023}, std::size_t{1024}}) {
    std::vector<MidiNote> even;
    for (std::size_t i = 0; i < count; ++i) {
      const auto start = static_cast<std::int64_t>(i) * 48;
      even.push_back({start, start + 48, 0, 60, 127});
    }
    const ImportResult full = import_midi(song_of(even), options);
    if (count == 1023) {
      ASSERT_FALSE(full.error) << *full.error;
      EXPECT_EQ(test::code_sizes(compile_song(full.mml))[0], 1024);
    } else {
      EXPECT_EQ(music_of(full),
                "error: channel 0 needs 1025 bytes of event code, more than the 1024 it holds: "
                "it passes them in bar 256");
    }
  }

  // A gap of millions of ticks is counted, not written out.
  const ImportResult far = import_midi(
      song_of({{0, 48, 0, 60, 127}, {LATEST_MIDI_TICK - 48, LATEST_MIDI_TICK, 0, 60, 127}}),
      options);
  ASSERT_TRUE(far.error);
  EXPECT_TRUE(far.error->starts_with("channel 0 needs 314")) << *far.error;
}

// The songs python3-mido writes, imported by the real command line.
class MidoSongs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<test::TempDir>();
    const test::ProcessResult written =
        test::run_process(SYSTEM_PYTHON, {MIDO_SONGS, folder_->path().string()}, folder_->path());
    ASSERT_EQ(written.status, 0) << written.err;
  }
  static void TearDownTestSuite() { folder_.reset(); }
  static std::unique_ptr<test::TempDir> folder_;
};
std::unique_ptr<test::TempDir> MidoSongs::folder_;

using test::run_tool;
using test::ToolRun;

TEST_F(MidoSongs, ImportAsTheRulesSay) {
  const struct {
    const char* song;
    std::vector<std::string> options;
    const char* mml;  // behind the two comment lines at the top
    const char* warnings;
  } cases[] = {
      {"format0_division96", {}, "#0 t100cv10d8r8e4. ; bar 1\n", ""},
      {"format1_division480", {}, "#0 t150v16>c2<g2 t90c1 ; bar 1\n#1 v13<c1 <c1 ; bar 1\n", ""},
      {"chords",
       {},
       "#0 v16>e1 f1 ; bar 1\n#1 v16>c1 d1 ; bar 1\n#2 v16g1 a+1 ; bar 1\n#3 v16e1 g1 ; bar 1\n",
       "warning: 3 notes beyond four voices dropped (bars 1-2)\n"},
      {"overlapping", {}, "#0 v14c2g ; bar 1\n#1 rv14e2 ; bar 1\n", ""},
      {"tempo_inside_notes",
       {},
       "#0 c8t180c4. ; bar 1\n#1 c+2 ; bar 1\n#2 d2 ; bar 1\n#3 d+2 ; bar 1\n",
       "warning: a tempo change falls inside a note in every channel: channel 0's note is cut in "
       "two "
       "there (bar 1)\n"},
      {"drums_and_range",
       {},
       "#0 ro2co8g ; bar 1\n",
       "warning: 2 notes outside D1 to B8, which the player sounds, moved by octaves into it (bar "
       "1)\n"},
      {"drums_and_range", {"--channels", "10"}, "#0 o2c ; bar 1\n", ""},
      {"off_grid", {}, "#0 c7r8d ; bar 1\n", ""},
      {"off_grid", {"--grid=16"}, "#0 c8r8d ; bar 1\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.song + std::string(" ") + (c.options.empty() ? "" : c.options.back()));
    const std::string input = (folder_->path() / (std::string(c.song) + ".mid")).string();
    const std::string output = (folder_->path() / "out.mml").string();
    std::vector<std::string> arguments = {"import"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.insert(arguments.end(), {input, output});
    const ToolRun run = run_tool(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string warnings;
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);) {
      warnings += line.substr(line.find("warning")) + "\n";
    }
    EXPECT_EQ(warnings, c.warnings);
    const std::string mml = test::read_file(output);
    const std::size_t body = mml.find('\n', mml.find('\n') + 1) + 1;
    EXPECT_EQ(mml.substr(body), c.mml);
    // What kvmc makes of it.
    EXPECT_NO_THROW(compile_song(mml));
  }
}

TEST_F(MidoSongs, BadInputAndUsageWriteNothing) {
  const std::string bad = (folder_->path() / "bad.mid").string();
  const std::string output = (folder_->path() / "never.mml").string();
  const std::vector<std::uint8_t> header = test::unhex("4D 54 68 64 00 00 00 06 00 01 00 02 00 30");
  test::write_file(bad, {reinterpret_cast<const char*>(header.data()), header.size()});
  const ToolRun run = run_tool({"import", bad, output});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "kvmtool: " + bad +
                         ": offset 0xE: the file ends before the last track the header counts\n");
  EXPECT_FALSE(std::filesystem::exists(output));

  const struct {
    std::vector<std::string> arguments;
    const char* first_line;
  } usage[] = {
      {{"import", "--grid", "5", "a.mid", "b.mml"},
       "kvmtool: --grid takes a note value that divides 192 (64: a 1/64 note) or ticks:N with N "
       "from 1 to 4095, not '5'"},
      {{"import", "--grid=ticks:0", "a.mid", "b.mml"},
       "kvmtool: --grid takes a note value that divides 192 (64: a 1/64 note) or ticks:N with N "
       "from 1 to 4095, not 'ticks:0'"},
      {{"import", "--channels", "1,17", "a.mid", "b.mml"},
       "kvmtool: --channels takes MIDI channels 1 to 16, each once, as in 1,2,3, not '1,17'"},
      {{"import", "--channels", "2,2", "a.mid", "b.mml"},
       "kvmtool: --channels takes MIDI channels 1 to 16, each once, as in 1,2,3, not '2,2'"},
      {{"import", "--channels"}, "kvmtool: --channels needs a value"},
      {{"import", "a.mid"}, "kvmtool: give a MIDI file and an MML file to write"},
  };
  for (const auto& u : usage) {
    SCOPED_TRACE(u.first_line);
    const ToolRun mistake = run_tool(u.arguments);
    EXPECT_EQ(mistake.status, 2);
    EXPECT_EQ(mistake.err.substr(0, mistake.err.find('\n')), u.first_line);
  }
}

// A random song within the import's rules: notes, rests, L, Q, V and T in
// up to four channels, each short enough that its import fits the code area.
std::string random_song(std::mt19937& random, bool on_grid) {
  static constexpr const char* NAMES[] = {"c",  "c+", "d",  "d+", "e",  "f",
                                          "f+", "g",  "g+", "a",  "a+", "b"};
  static constexpr const char* GRID_LENGTHS[] = {"1",  "2",  "4",  "8",  "16",  "32",   "64", "2.",
                                                 "4.", "8.", "%3", "%9", "%27", "%300", ""};
  static constexpr const char* ANY_LENGTHS[] = {"3",   "6",    "12",    "5", "7.", "%1",
                                                "%13", "%250", "%4000", "4", "8",  ""};
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  std::string song;
  for (int channel = 0; channel < 4; ++channel) {
    if (pick(0, 3) == 0) continue;
    song += "#" + std::to_string(channel);
    const int events = pick(1, 40);
    for (int i = 0; i < events; ++i) {
      const int what = pick(0, 19);
      const std::string length = on_grid ? GRID_LENGTHS[pick(0, 14)] : ANY_LENGTHS[pick(0, 11)];
      if (what < 12) {
        const int code = pick(2, 95);  // D1 to B8
        song += " o" + std::to_string(code / 12 + 1) + NAMES[code % 12] + length;
      } else if (what < 14) {
        song += " r" + length;
      } else if (what == 14) {
        song += " v" + std::to_string(pick(0, 20));
      } else if (what == 15) {
        song += " t" + std::to_string(pick(20, 600));
      } else if (what == 16 && !on_grid) {
        song += " q" + std::to_string(pick(1, 8));
      } else if (what == 17) {
        song += on_grid ? " l16" : " l%" + std::to_string(pick(1, 255));
      }
    }
    song += "\n";
  }
  return song;
}

TEST(ImportRoundTrip, MidiThenImportThenCompileKeepsNotesTemposAndVolumes) {
  std::mt19937 random(20261220);
  for (const bool on_grid : {true, false}) {
    for (int i = 0; i < 150; ++i) {
      const std::string song = random_song(random, on_grid);
      SCOPED_TRACE(song);
      ImportOptions options;
      if (!on_grid) options.grid = 1;
      const test::RoundTrip trip = test::round_trip(song, options);
      ASSERT_FALSE(trip.imported.error) << *trip.imported.error;
      EXPECT_EQ(trip.again, trip.original);
      EXPECT_EQ(trip.imported.largest_shift, 0);
      EXPECT_EQ(warnings_of(trip.imported), "");
      // The bytes the import counted are those kvmc writes.
      EXPECT_EQ(trip.compiled_sizes, trip.imported.code_bytes);
    }
  }
}

TEST(ImportRoundTrip, TheRealProgramsAgree) {
  // kvmtool midi, kvmtool import, kvmc: the example comes back note for note.
  test::TempDir folder;
  const std::string waltz = std::string(KVMC_EXAMPLES_DIR) + "/little-waltz.mml";
  auto run = [&](const std::string& program, const std::vector<std::string>& arguments) {
    const test::ProcessResult result = test::run_process(program, arguments, folder.path());
    EXPECT_EQ(result.status, 0) << result.err;
  };
  run(KVMTOOL_EXECUTABLE, {"midi", waltz, "waltz.mid"});
  run(KVMTOOL_EXECUTABLE, {"import", "waltz.mid", "waltz.mml"});
  run(KVMC_EXECUTABLE, {"waltz.mml", "waltz.bin"});
  run(KVMTOOL_EXECUTABLE, {"midi", "waltz.bin", "again.mid"});
  const std::string before = test::read_file(folder / "waltz.mid");
  const std::string after = test::read_file(folder / "again.mid");
  EXPECT_EQ(test::midi_facts(test::as_bytes(after)), test::midi_facts(test::as_bytes(before)));
}

// The README's worked example: its mido script, run, imports to the MML shown.
TEST(ImportReadme, TheWorkedExampleHolds) {
  const std::string readme = test::read_file(std::string(KVMC_SOURCE_DIR) + "/README.md");
  const std::size_t section = readme.find("## From a sequencer to MML");
  ASSERT_NE(section, std::string::npos);
  const std::size_t script_at = readme.find("```python\n", section) + 10;
  const std::string script = readme.substr(script_at, readme.find("```", script_at) - script_at);
  const std::string cat = "$ cat sketch.mml\n";
  const std::size_t shown_at = readme.find(cat, section) + cat.size();
  const std::string shown = readme.substr(shown_at, readme.find("```", shown_at) - shown_at);

  test::TempDir folder;
  test::write_file(folder / "sketch.py", script);
  const test::ProcessResult written =
      test::run_process(SYSTEM_PYTHON, {"sketch.py"}, folder.path());
  ASSERT_EQ(written.status, 0) << written.err;
  const test::ProcessResult imported =
      test::run_process(KVMTOOL_EXECUTABLE, {"import", "sketch.mid", "sketch.mml"}, folder.path());
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(test::read_file(folder / "sketch.mml"), shown);
  EXPECT_NE(readme.find(imported.out, section), std::string::npos) << imported.out;
}

}  // namespace
}  // namespace kvmc::import

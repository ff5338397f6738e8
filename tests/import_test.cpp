// kvmtool import: the MIDI file decoder on good and malformed files, the
// arrangement's rules (grid, voices, tempo, volume, octaves, limits), the MML
// it writes for files that python3-mido wrote, and the round trip from MML
// through MIDI and back over a seeded set of songs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "compile/compile.hpp"
#include "import/import.hpp"
#include "import/midi_file.hpp"
#include "import/mml_writer.hpp"
#include "import_round_trip.hpp"
#include "kvmtool/kvmtool.hpp"
#include "songfile/decoder.hpp"
#include "songfile/events.hpp"
#include "songfile/timeline.hpp"
#include "test_support.hpp"
#include "tool_run.hpp"

namespace kvmc::import {
namespace {

constexpr const char* SYSTEM_PYTHON = "/usr/bin/python3";  // the one python3-mido is installed for
// The script is named by a full path built from the KVMC_TESTS_DIR macro, because the tests start
// it with a temporary folder as the process's folder, where a relative name would not find it.
const std::string MIDO_SONGS = std::string(KVMC_TESTS_DIR) + "/mido_songs.py";

// Writes a chunk length as MIDI wants it, high byte first: 4 gives the bytes 00 00 00 04. The
// casts keep only the low 32 bits of the value, which is plenty for the small chunks built here.
std::string be32(std::size_t value) {
  const std::vector<std::uint8_t> bytes = {
      static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
      static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  return test::hex(bytes);
}

// The length counts bytes, not characters: the hex is decoded once just to measure it, so "00 FF
// 2F 00" gives 4. No end-of-track event is added, so a case that wants one spells it out, and a
// case can just as well break off in the middle of an event.
std::string track(std::string_view events_hex) {
  return "4D 54 72 6B " + be32(test::unhex(events_hex).size()) + " " + std::string(events_hex);
}

// A whole file: the header chunk and the given tracks (hex), format 1 unless said.
std::vector<std::uint8_t> smf(const std::vector<std::string>& tracks,
                              std::string_view division = "00 30",
                              std::string_view format = "00 01") {
  // The header is 14 bytes and a track's chunk head 8 more, so the first event byte of the first
  // track stands at offset 0x16, which the expected offsets in the malformed cases count from. The
  // track count goes into one byte behind a zero, so this helper describes files of up to 255
  // tracks.
  std::string hex =
      "4D 54 68 64 00 00 00 06 " + std::string(format) + " " +
      test::hex(std::vector<std::uint8_t>{0, static_cast<std::uint8_t>(tracks.size())}) + " " +
      std::string(division);
  for (const std::string& events : tracks) hex += " " + track(events);
  return test::unhex(hex);
}

// Turns the decoder's answer into one string, so that a case checks offset and text in a single
// comparison. A file that decodes after all gives "decoded", which matches no expected problem and
// so fails the case, instead of asking a good result for its problem.
std::string problem_of(std::span<const std::uint8_t> file) {
  const Decoded<MidiFile> decoded = decode_midi_file(file);
  if (decoded) return "decoded";
  std::ostringstream text;
  text << "0x" << std::hex << std::uppercase << decoded.problem().offset << ": "
       << decoded.problem().text;
  return text.str();
}

TEST(MidiDecoder, MalformedFilesGiveTheirOffsetAndWhatIsWrong) {
  // Three characters a byte, so header.substr(0, 30) keeps the first ten bytes, up to and
  // including the format. The cases that claim other track counts put their own count and division
  // behind it; the others use it whole, with its count of one track.
  const std::string header = "4D 54 68 64 00 00 00 06 00 01 00 01 00 30 ";
  // Each problem is reported where the faulty item begins. In a file from smf the first time byte
  // is at 0x16 and the event after it at 0x17, so a five-byte number is reported at 0x16 and a
  // cut-off event at 0x17. After the four bytes "00 90 3C 40" the next time is at 0x1A. A missing
  // track is reported where its chunk should have begun: 14 + 8 + 4 = 0x1A behind one track, 0xE
  // behind none.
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
      {"format 29697", smf({"00 FF 2F 00"}, "00 30", "74 01"),
       "0x8: the file's format number is none of MIDI's: 0, 1 and 2"},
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
  // Notes and tempos are listed in the order the decoder gives them, without sorting, so the cases
  // pin that order too. The end tick closes the string even when there are no notes, which shows
  // how far silence at the end of a track reaches.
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

// The times are hex deltas that add up. In the first case the key 3C starts at 0 and its
// velocity-0 event comes 0x30 = 48 ticks later; 3E starts at once and ends 0x18 = 24 ticks on, at
// 72. In the oldest-first case notes start at 0 and 16, and the offs at 32 and 48 end them in that
// order, which the velocities 16 and 32 tell apart. Events behind an end-of-track event are not
// read: the note on 3E there leaves no fact.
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
  // Built by hand and not with smf, which has room for only one byte of track count. The file
  // comes to 14 + 65535 * 12 = 786434 bytes.
  std::vector<std::uint8_t> file = test::unhex(hex);
  const std::vector<std::uint8_t> empty = test::unhex(track("00 FF 2F 00"));
  for (int i = 0; i < 0xFFFF; ++i) file.insert(file.end(), empty.begin(), empty.end());
  const Decoded<MidiFile> many = decode_midi_file(file);
  ASSERT_TRUE(many);
  EXPECT_EQ(many->tracks, 0xFFFF);

  // Times of four-byte deltas add up to no more than the latest tick.
  std::string events;
  // FF FF FF 7F is the largest delta four bytes can hold, 268435455 ticks. Three hundred of them
  // add up to about 80 billion, far past 32 bits, so the decoder has to hold the sum at
  // LATEST_MIDI_TICK. Each note is ended at once by the velocity-0 event behind it.
  for (int i = 0; i < 300; ++i) events += "FF FF FF 7F 90 3C 40 00 3C 00 ";
  const Decoded<MidiFile> late = decode_midi_file(smf({events}));
  ASSERT_TRUE(late);
  EXPECT_EQ(late->end, LATEST_MIDI_TICK);
}

// Builds a decoded file directly, so the arrangement is tested without the decoder. Channels in
// MidiNote count from 0, and with 48 file ticks a quarter the positions in the cases can be read
// straight as song ticks: 192 is the second bar of 4/4. The other fields stay as MidiFile sets
// them.
MidiFile song_of(std::vector<MidiNote> notes, std::vector<MidiTempo> tempos = {}) {
  MidiFile file;
  file.division.ticks_per_quarter = 48;  // one file tick is one tick
  file.notes = std::move(notes);
  file.tempos = std::move(tempos);
  return file;
}

// Each channel's lines of music, without the comments.
std::string music_of(const ImportResult& result) {
  // An import error becomes text of its own, so a case that expects music fails with the reason in
  // view, and a case about errors can compare it like music.
  if (result.error) return "error: " + *result.error;
  std::istringstream lines(result.mml);
  std::string music;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(";")) continue;
    // Cuts the bar comment off the end: "#0 l4 c ; bar 1" becomes "#0 l4 c". Where a line has no "
    // ;", find gives npos and substr keeps the whole line.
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
  // The notes name MIDI channels from 0 while the chosen list counts from 1, so {7, 3} takes the
  // notes on 6 and 2 and makes them at home in song channels 0 and 1, in list order. In the chord,
  // G goes to its home, channel 2, then E to channel 0 and C to channel 1. In the last case the
  // note at 47 finds channel 0 busy for one more tick and goes to channel 1, while the one at 48
  // still gets channel 0.
  const struct {
    const char* label;
    std::vector<MidiNote> notes;
    std::vector<int> channels;
    const char* music;
  } cases[] = {
      {"MIDI channels 1 to 4 keep their channels",
       {{0, 48, 0, 60, 127}, {0, 48, 1, 62, 127}, {0, 48, 2, 64, 127}, {0, 48, 3, 65, 127}},
       {},
       "#0 l4 c\n#1 l4 d\n#2 l4 e\n#3 l4 f\n"},
      {"an overlapping note takes the lowest free channel",
       {{0, 96, 1, 60, 127}, {48, 96, 1, 64, 127}, {48, 96, 2, 67, 127}},
       {},
       "#0 l4 re\n#1 l2 c\n#2 l4 rg\n"},
      {"a chord goes highest first from the home channel",
       {{0, 48, 2, 60, 127}, {0, 48, 2, 64, 127}, {0, 48, 2, 67, 127}},
       {},
       "#0 l4 e\n#1 l4 c\n#2 l4 g\n"},
      {"the chosen list sets the homes: 7 then 3",
       {{0, 48, 2, 60, 127}, {0, 48, 6, 64, 127}},
       {7, 3},
       "#0 l4 e\n#1 l4 c\n"},
      {"MIDI channel 5 is at home in channel 0, 10 is left out",
       {{0, 48, 4, 60, 127}, {0, 48, 9, 36, 127}},
       {},
       "#0 l4 c\n"},
      {"a channel frees at a note's end, not before",
       {{0, 48, 0, 60, 127}, {48, 96, 0, 62, 127}, {47, 60, 0, 64, 127}},
       {},
       "#0 l4 cd\n#1 l%47 re14\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ImportOptions options;
    // One tick, because the default grid of three would move the start at 47 to 48 and the last
    // case would no longer test a channel that is busy for one tick.
    options.grid = 1;
    options.channels = c.channels;
    EXPECT_EQ(music_of(import_midi(song_of(c.notes), options)), c.music);
  }
}

// Tempos are microseconds a quarter, and T is 60000000 divided by that: 400000 is T150 and 1000000
// is T60. The song starts at T120 and at the volume of velocity 127, so neither is written until
// something differs from it. Where two tempos share a tick only the last counts, which is why
// 400000 at tick 96 leaves no trace.
TEST(Import, TempoVolumeOctavesAndGrid) {
  // For the drift cases, 650000 is T92.3. A quarter at T92 lasts 652174, so 0.002 s is gained on
  // each. Half a tick is about 0.0068 s there: three quarters reach 0.0065 s, a fourth at T92
  // would reach 0.0087 s, so it takes T93 and the drift falls to 0.0017 s. That remainder goes
  // into the next tempo, between T59 and T60, where it peaks at 0.0104 s, the 0.010 of the
  // warning.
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
       "#0 l2 c\n#1 l4 dt150e\n",
       ""},
      {"a channel with notes before a lower one without",
       {{0, 96, 0, 60, 127}, {0, 24, 2, 64, 127}, {24, 96, 2, 65, 127}},
       {{24, 1000000}},
       1,
       "#0 l2 c\n#2 l8 et60f4.\n",
       ""},
      {"else a channel without notes takes it, rather than cut a note",
       {{0, 96, 0, 60, 127}, {0, 96, 1, 62, 127}},
       {{24, 1000000}},
       1,
       "#0 l2 c\n#1 l2 d\n#2 l8 rt60\n",
       ""},
      {"a tempo in a gap splits the rest; one that changes nothing is left out",
       {{0, 48, 0, 60, 127}, {144, 192, 0, 62, 127}},
       {{0, 500000}, {96, 600000}},
       1,
       "#0 l4 crt100rd\n",
       ""},
      {"of two tempos at one tick the last; a return to 120 is a change",
       {{0, 48, 0, 60, 127}, {144, 192, 0, 62, 127}},
       {{0, 600000}, {96, 400000}, {96, 500000}},
       1,
       "#0 l4 t100crt120rd\n",
       ""},
      {"a tempo between two Ts becomes the nearer, with a warning of the drift",
       {{0, 48, 0, 60, 127}},
       {{0, 650000}},
       1,
       "#0 l4 t92c\n",
       "1 tempo of no whole number of quarters a minute written as the whole ones around it in "
       "turn, at most 0.002 s off the file's time (bar 1)\n"},
      {"the other T where the drift would pass half a step, carried over a change of tempo",
       {{0, 48, 0, 60, 127},
        {48, 96, 0, 62, 127},
        {96, 144, 0, 64, 127},
        {144, 192, 0, 65, 127},
        {192, 240, 0, 67, 127},
        {240, 288, 0, 69, 127},
        {288, 336, 0, 71, 127},
        {336, 384, 0, 72, 127}},
       {{0, 650000}, {192, 1008403}, {384, 500000}},
       1,
       "#0 l4 t92cdet93f t60gt59abt60>c t120\n",
       "2 tempos of no whole number of quarters a minute written as the whole ones around them "
       "in turn, at most 0.010 s off the file's time (bars 1-2)\n"},
      {"a tempo after the last note still sounds",
       {{0, 48, 0, 60, 127}},
       {{96, 250000}},
       1,
       "#0 l4 crt240\n",
       ""},
      {"inside a note in every channel: channel 0's note is cut",
       {{0, 96, 0, 60, 127}, {0, 96, 1, 62, 127}, {0, 96, 2, 64, 127}, {0, 96, 3, 65, 127}},
       {{24, 1000000}},
       1,
       "#0 l8 ct60c4.\n#1 l2 d\n#2 l2 e\n#3 l2 f\n",
       "a tempo change falls inside a note in every channel: channel 0's note is cut in two "
       "there (bar 1)\n"},
      {"two cuts in one note make three",
       {{0, 96, 0, 60, 127}, {0, 96, 1, 62, 127}, {0, 96, 2, 64, 127}, {0, 96, 3, 65, 127}},
       {{24, 1000000}, {48, 666667}},
       1,
       "#0 l8 ct60ct90c4\n#1 l2 d\n#2 l2 e\n#3 l2 f\n",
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
       "#0 l4 v1cv10ccv20c v4c\n",
       ""},
      {"octaves step or jump, whichever is shorter",
       {{0, 48, 0, 72, 127}, {48, 96, 0, 96, 127}, {96, 144, 0, 84, 127}, {144, 192, 0, 38, 127}},
       {},
       1,
       "#0 l4 >co7c<co2d\n",
       ""},
      {"keys the player cannot sound move by octaves",
       {{0, 48, 0, 24, 127}, {48, 96, 0, 25, 127}, {96, 144, 0, 127, 127}},
       {},
       1,
       "#0 l4 o2cc+o8g\n",
       "3 notes outside D1 to B8, which the player sounds, moved by octaves into it (bar 1)\n"},
      {"the grid moves edges to its nearest point; a short note keeps one step",
       {{1, 47, 0, 60, 127}, {100, 101, 0, 62, 127}},
       {},
       12,
       "#0 l2 q4cd16\n",
       ""},
      {"a note longer than one event sounds again",
       {{0, 5000, 0, 60, 127}},
       {},
       1,
       "",
       "1 note is longer than one event holds (4095 ticks) and sounds again every 4095 ticks\n"},
      {"two of them",
       {{0, 5000, 0, 60, 127}, {5000, 10000, 0, 60, 127}},
       {},
       1,
       "",
       "2 notes are longer than one event holds (4095 ticks) and sound again every 4095 ticks\n"},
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
       "#0 l4 gr1.. a\n#1 l4 fr1.. g\n#2 l4 er1.. f\n#3 l4 dr1.. e\n",
       "3 notes beyond four voices dropped (bars 1 and 3)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // For the grid case, steps of 12 ticks move the note at 1-47 to 0-48, and the one at 100-101
    // to 96, where both its edges would meet; it is kept at one step of 12. For the case of
    // dropped notes, a chord loses its lowest keys first, one of five and two of six, and tick 384
    // is 2 * 192, the start of bar 3.
    ImportOptions options;
    options.grid = c.grid;
    const ImportResult result = import_midi(song_of(c.notes, c.tempos), options);
    // Empty music marks a case that checks its warnings alone, as for the notes of 5000 ticks.
    if (*c.music != '\0') {
      EXPECT_EQ(music_of(result), c.music);
    }
    EXPECT_EQ(warnings_of(result), c.warnings);
  }
}

// Notes of `ticks` each sounding `sounding`, back to back from tick 0, with these velocities.
std::vector<MidiNote> played(std::int64_t ticks, std::int64_t sounding,
                             std::vector<std::uint8_t> velocities, std::uint8_t key = 60) {
  // Each note starts a whole slot after the one before and leaves ticks - sounding of silence
  // behind it: with 24 and 18, notes at 0-18, 24-42 and so on. The number of velocities is the
  // number of notes.
  std::vector<MidiNote> notes;
  for (std::size_t i = 0; i < velocities.size(); ++i) {
    const auto start = static_cast<std::int64_t>(i) * ticks;
    notes.push_back({start, start + sounding, 0, key, velocities[i]});
  }
  return notes;
}

// A detached note can be written as a longer note under a Q, which sounds that many eighths of its
// length: q6 of a 24-tick eighth sounds 18 ticks, so no rest is needed between. The last note has
// no slot to fill and goes back to q8 with its own length, c16. being 12 + 6 = 18 ticks. On the
// grid of 3, q7's 21 ticks may stand for 20; on a grid of 1 they may not, and the rests stay.
TEST(Import, DetachedNotesTakeAQuantizeAndVolumesChangeWithTheDynamics) {
  const std::vector<std::uint8_t> loud(6, 127);
  // GROUPED lets velocities 100, 96, 104 and 92 share v16 and starts a new V only for the drop to
  // 60, while EXACT follows each note. In the tempo case the silence from 24 to 96 is split at
  // tick 48, so that the t60 stands at its own tick.
  const struct {
    const char* label;
    std::vector<MidiNote> notes;
    std::vector<MidiTempo> tempos;
    std::int64_t grid;
    Volumes volumes;
    const char* music;
  } cases[] = {
      {"detached eighths: one Q, no rests",
       played(24, 18, loud),
       {},
       3,
       Volumes::GROUPED,
       "#0 l8 q6cccccq8c16.\n"},
      {"within one grid step: q7 sounds 21 of 24 ticks for 20",
       played(24, 20, loud),
       {},
       3,
       Volumes::GROUPED,
       "#0 l8 q7cccccc9\n"},
      {"on a grid of one tick only the very length",
       played(24, 20, loud),
       {},
       1,
       Volumes::GROUPED,
       "#0 l%20 cr48cr48cr48cr48cr48c\n"},
      {"a slot of no plain note value keeps its rest",
       played(27, 18, loud),
       {},
       3,
       Volumes::GROUPED,
       "#0 l16. cr%9cr%9cr%9cr%9cr%9c\n"},
      {"legato notes between keep Q8 and the Q comes back once",
       {{0, 18, 0, 60, 127},
        {24, 42, 0, 62, 127},
        {48, 72, 0, 64, 127},
        {72, 96, 0, 65, 127},
        {96, 114, 0, 67, 127},
        {120, 138, 0, 69, 127},
        {144, 162, 0, 71, 127},
        {168, 192, 0, 72, 127}},
       {},
       3,
       Volumes::GROUPED,
       "#0 l8 q6cdq8efq6gabq8>c\n"},
      {"a tempo change in the rest: the note takes the rest up to it only",
       {{0, 24, 0, 60, 127}, {96, 120, 0, 62, 127}},
       {{48, 1000000}},
       3,
       Volumes::GROUPED,
       "#0 l8 crt60r4d\n"},
      {"played velocities keep one V; a change of dynamics gets its own",
       played(48, 48, {100, 96, 104, 92, 60, 64}),
       {},
       3,
       Volumes::GROUPED,
       "#0 l4 v16cccc v9cc\n"},
      {"exact volumes give each velocity its V",
       played(48, 48, {100, 96, 104, 92, 60, 64}),
       {},
       3,
       Volumes::EXACT,
       "#0 l4 v16cv15cv16cv15c v9cv10c\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ImportOptions options;
    options.grid = c.grid;
    options.volumes = c.volumes;
    const ImportResult result = import_midi(song_of(c.notes, c.tempos), options);
    EXPECT_EQ(music_of(result), c.music);
    // What kvmc makes of it sounds each note as the file does, within the grid.
    const std::vector<std::uint8_t> song = compile_song(result.mml);
    // The importer keeps its own count of the event code while it writes, and decides by it where
    // a song must stop. If the count and the compiler's output disagreed, it would stop too early
    // or write a song that does not fit, so the two are compared channel by channel.
    EXPECT_EQ(test::code_sizes(song), result.code_bytes);
  }
}

// A quarter is 48 ticks, so a bar of 3/4 or 6/8 is 144 ticks and one of 4/4 or 2/2 is 192. In the
// last case bars begin at 0 and 144; the change at 200 cuts the second short, bar 3 begins there
// and bar 4 at 200 + 192 = 392.
TEST(Import, BarsFollowTheMeterFromWhereItChanges) {
  const Meter three_four{3, 4};
  const Meter six_eight{6, 8};
  const Meter two_two{2, 2};
  const struct {
    const char* label;
    std::vector<std::pair<std::int64_t, Meter>> changes;
    std::vector<std::pair<std::int64_t, std::int64_t>> tick_and_bar;
  } cases[] = {
      {"4/4 before any", {}, {{0, 1}, {191, 1}, {192, 2}, {1920, 11}}},
      {"3/4 from the start", {{0, three_four}}, {{143, 1}, {144, 2}, {1440, 11}}},
      {"a change at a bar line", {{0, three_four}, {288, Meter{}}}, {{287, 2}, {288, 3}, {480, 4}}},
      {"the same bar length changes nothing", {{0, three_four}, {144, six_eight}}, {{288, 3}}},
      {"a change inside a bar ends it there",
       {{0, three_four}, {200, two_two}},
       {{199, 2}, {200, 3}, {392, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Bars bars;
    // The changes are given in order of tick, since each one counts its bars on from where the
    // meter before it left off.
    for (const auto& [tick, meter] : c.changes) bars.change(tick, meter);
    for (const auto& [tick, bar] : c.tick_and_bar) {
      EXPECT_EQ(bars.bar_of(tick), bar) << tick;
      // start_of and bar_of have to be inverses: each tick must lie at or behind the start of its
      // bar and before the start of the next one, also when the bar was cut short.
      EXPECT_LE(bars.start_of(bar), tick);
      EXPECT_GT(bars.start_of(bar + 1), tick);
    }
  }
}

TEST(Import, SmpteTimeCountsSecondsAtTheFirstTempo) {
  // Ticks a second are frames times ticks a frame: 25 * 40 = 1000, so 500 ticks are half a second,
  // which is one quarter at T120 and comes out as a plain l4 note. For 29 the true rate is 29.97,
  // and 1499 ticks are a hair over half a second; the default grid takes up the difference.
  const struct {
    int frames_per_second;
    int ticks_per_frame;
    std::int64_t ticks;  // half a second, a quarter at T120
    const char* music;
  } cases[] = {{25, 40, 500, "#0 l4 cd\n"},
               {24, 10, 120, "#0 l4 cd\n"},
               {30, 2, 30, "#0 l4 cd\n"},
               {29, 100, 1499, "#0 l4 cd\n"}};  // 29.97 frames a second: 1498.5 ticks
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames_per_second);
    MidiFile file = song_of({{0, c.ticks, 0, 60, 127}, {c.ticks, 2 * c.ticks, 0, 62, 127}},
                            {{0, 1000000}});  // a tempo means nothing in seconds
    // No ticks per quarter, only frames a second and ticks a frame: this is what makes the
    // importer count in seconds. The tempo of 1000000 given above would show as a t60 in the music
    // if it were applied.
    file.division = {0, c.frames_per_second, c.ticks_per_frame};
    EXPECT_EQ(music_of(import_midi(file, {})), c.music);
  }
}

// 64 eighths make eight bars, and the keys climb through two octaves and start over. A space parts
// the bars and a line breaks only between bars: five bars fit the first line, so the second opens
// with bar 6, which its comment names.
TEST(Import, LinesKeepToEightyColumnsAndChooseTheirLength) {
  std::vector<MidiNote> notes;
  for (std::int64_t i = 0; i < 64; ++i)
    notes.push_back({i * 24, i * 24 + 24, 0, static_cast<std::uint8_t>(60 + i % 24), 127});
  ImportOptions options;
  // A line break copied as it is would end the comment, and the rest of the name, "#0 c.mid",
  // would be read as a line of music for channel 0. The expected text has a ? in its place.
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

// Notes of changing lengths from `shortest` ticks, two bytes each, on MIDI channel `channel`.
std::vector<MidiNote> uneven_notes(int count, std::uint8_t channel, std::int64_t shortest = 5) {
  std::vector<MidiNote> notes;
  std::int64_t tick = 0;
  for (int i = 0; i < count; ++i) {
    const std::int64_t ticks = shortest + i % 3;
    notes.push_back({tick, tick + ticks, channel, 60, 127});
    tick += ticks;
  }
  return notes;
}

// `count` quarter notes back to back on MIDI channel 1.
std::vector<MidiNote> quarters(std::size_t count) {
  std::vector<MidiNote> notes;
  for (std::size_t i = 0; i < count; ++i) {
    const auto start = static_cast<std::int64_t>(i) * 48;
    notes.push_back({start, start + 48, 0, 60, 127});
  }
  return notes;
}

// The warning about the code area is taken as the last in the list, so others may stand before it.
// With no warnings the answer is an empty string, which the cases use to say that the song fits.
std::string last_warning(const ImportResult& result) {
  return result.warnings.empty() ? "" : result.warnings.back();
}

// For the quarters, the L and the end marker take three bytes between them and each note one. 255
// bars hold 1020 notes, 1023 bytes in all, and fit; the 256th bar would bring it to 1027, past
// 1024. The stop is at a bar line, so the whole of bar 256 is left out although one more note
// would have fitted.
TEST(Import, AChannelPastItsCodeAreaStopsTheSongAtABarLine) {
  std::vector<MidiNote> both = uneven_notes(700, 1);
  // Taken by value, since each note is changed before it is added. With lengths of 1 to 3 ticks
  // channel 0 fills much faster than channel 1: it starts in bar 11 and is full in bar 17, while
  // channel 1 alone lasts until bar 20. The warning has to name the earlier of the two.
  for (MidiNote note : uneven_notes(900, 0, 1)) {
    note.start += 192 * 10;  // channel 0 begins in bar 11 and still passes first
    note.end += 192 * 10;
    note.key = 64;
    both.push_back(note);
  }
  // Merges the two channels into order of start, as in a song where both play together. The stable
  // sort keeps channel 1's note before channel 0's where both start on one tick, so the input is
  // the same on each run.
  std::stable_sort(both.begin(), both.end(),
                   [](const MidiNote& a, const MidiNote& b) { return a.start < b.start; });
  const struct {
    const char* label;
    std::vector<MidiNote> notes;
    BarRange bars;
    const char* warning;
    std::int64_t last_bar;  // the last bar written
  } cases[] = {
      {"one channel, 700 notes",
       uneven_notes(700, 1),
       {},
       "channel 1 passes its 1024 bytes of event code in bar 20: the song stops at the end of bar "
       "19, and bars 20-22 are left out (--bars 20-22 takes them)",
       19},
      {"the channel that passes first in time is named, not the lowest",
       both,
       {},
       "channel 0 passes its 1024 bytes of event code in bar 17: the song stops at the end of bar "
       "16, and bars 17-22 are left out (--bars 17-22 takes them)",
       16},
      {"one bar left out",
       quarters(1024),
       {},
       "channel 0 passes its 1024 bytes of event code in bar 256: the song stops at the end of "
       "bar 255, and bar 256 is left out (--bars 256-256 takes it)",
       255},
      {"a range that does not fit stops inside it",
       uneven_notes(700, 1),
       {2, 0},
       "channel 1 passes its 1024 bytes of event code in bar 21: the song stops at the end of bar "
       "20, and bars 21-22 are left out (--bars 21-22 takes them)",
       20},
      {"the rest of a cut song fits", uneven_notes(700, 1), {20, 22}, "", 22},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // In a range, a last bar of 0 means to the end of the file. Starting at bar 2 frees the bytes
    // of bar 1, so the stop moves from bar 20 to bar 21, and the range 20-22 taken from the first
    // warning fits without any.
    ImportOptions options;
    options.grid = 1;
    options.bars = c.bars;
    const ImportResult result = import_midi(song_of(c.notes), options);
    ASSERT_FALSE(result.error) << *result.error;
    EXPECT_EQ(last_warning(result), c.warning);
    // It compiles to the bytes counted, every channel within its area, and
    // the last line's comment names a bar no later than the last one written.
    const std::vector<std::uint8_t> song = compile_song(result.mml);
    EXPECT_EQ(test::code_sizes(song), result.code_bytes);
    for (std::size_t bytes : result.code_bytes) EXPECT_LE(bytes, CODE_AREA_SIZE);
    // The last "; bar " in the text belongs to the last line of music, and stoll stops at the line
    // break behind the number. A line names its first bar and may hold several, so the number can
    // be lower than the last bar written but not higher.
    const std::string bar = result.mml.substr(result.mml.rfind("; bar ") + 6);
    EXPECT_LE(std::stoll(bar), c.last_bar);
    // One bar more does not fit.
    if (*c.warning != '\0') {
      // Asks for the same start and one bar past the stop, and expects a warning again. Without
      // this, an importer that gives up bars earlier than it needs to would pass the checks above.
      ImportOptions more = options;
      more.bars = {c.bars.first, c.last_bar + 1};
      EXPECT_FALSE(last_warning(import_midi(song_of(c.notes), more)).empty());
    }
  }

  // The L, 1021 notes of its length and the end marker fill the code area exactly.
  ImportOptions options;
  options.grid = 1;
  // 1021 notes of one byte and three bytes of L and end marker are 1024, the exact limit: a check
  // with < in place of <= would cut this song.
  const ImportResult full = import_midi(song_of(quarters(1021)), options);
  ASSERT_FALSE(full.error) << *full.error;
  EXPECT_EQ(test::code_sizes(compile_song(full.mml))[0], 1024);
  EXPECT_EQ(warnings_of(full), "");

  // A gap of millions of ticks is counted, not written out, and the song stops before it.
  const ImportResult far = import_midi(
      song_of({{0, 48, 0, 60, 127}, {LATEST_MIDI_TICK - 48, LATEST_MIDI_TICK, 0, 60, 127}}),
      options);
  ASSERT_FALSE(far.error) << *far.error;
  // 4095 ticks are the longest one event holds, so the gap becomes a row of such rests until the
  // code area is full. The second note lies far behind that point and is left out.
  EXPECT_TRUE(music_of(far).starts_with("#0 l4 cr%4095 r%4095")) << music_of(far);
  EXPECT_EQ(test::code_sizes(compile_song(far.mml)), far.code_bytes);
  EXPECT_LE(far.code_bytes[0], CODE_AREA_SIZE);
}

// Eight quarters are 384 ticks, two bars of 4/4, so a range that begins at bar 3 lies wholly
// behind the music. It has to end as an error and not as an empty song.
TEST(Import, BarsOutsideTheFileAreAnError) {
  ImportOptions options;
  options.bars = {3, 4};
  const ImportResult result = import_midi(song_of(quarters(8)), options);
  EXPECT_EQ(music_of(result), "error: there is no bar 3: the file ends in bar 2");
}

// The songs python3-mido writes, imported by the real command line.
class MidoSongs : public ::testing::Test {
 protected:
  // The script runs once for the whole suite and the tests read its files from this shared folder.
  // Several tests also write their out.mml here, one case over the other, so a test must not rely
  // on what an earlier case left.
  static void SetUpTestSuite() {
    folder_ = std::make_unique<test::TempDir>();
    const test::ProcessResult written =
        test::run_process(SYSTEM_PYTHON, {MIDO_SONGS, folder_->path().string()}, folder_->path());
    ASSERT_EQ(written.status, 0) << written.err;
  }
  // Lets go of the folder when the last test of the suite is done, not at some point among the
  // destructors of static objects after main.
  static void TearDownTestSuite() { folder_.reset(); }
  static std::unique_ptr<test::TempDir> folder_;
};
std::unique_ptr<test::TempDir> MidoSongs::folder_;

using test::run_tool;
using test::ToolRun;

// The cases run the command line itself and compare its whole music and its warnings. For the one
// song in 3/8, a bar is 72 ticks and the second line opens with bar 11; with --meter 3/4 the same
// place, 10 * 72 = 5 * 144 ticks in, is the start of bar 6.
TEST_F(MidoSongs, ImportAsTheRulesSay) {
  const struct {
    const char* song;
    std::vector<std::string> options;
    const char* mml;  // behind the two comment lines at the top
    const char* warnings;
  } cases[] = {
      {"format0_division96", {}, "#0 l8 t100c4v10dre4. ; bar 1\n", ""},
      {"format1_division480", {}, "#0 l2 t150v16>c<g t90c1 ; bar 1\n#1 l1 v13<c <c ; bar 1\n", ""},
      {"chords",
       {},
       "#0 l1 v16>e f ; bar 1\n#1 l1 v16>c d ; bar 1\n#2 l1 v16g a+ ; bar 1\n#3 l1 v16e g ; bar "
       "1\n",
       "warning: 3 notes beyond four voices dropped (bars 1-2)\n"},
      {"overlapping", {}, "#0 l4 v14c2g ; bar 1\n#1 l4 rv14e2 ; bar 1\n", ""},
      {"tempo_inside_notes",
       {},
       "#0 l8 ct180c4. ; bar 1\n#1 l2 c+ ; bar 1\n#2 l2 d ; bar 1\n#3 l2 d+ ; bar 1\n",
       "warning: a tempo change falls inside a note in every channel: channel 0's note is cut in "
       "two "
       "there (bar 1)\n"},
      {"drums_and_range",
       {},
       "#0 l4 ro2co8g ; bar 1\n",
       "warning: 2 notes outside D1 to B8, which the player sounds, moved by octaves into it (bar "
       "1)\n"},
      {"drums_and_range", {"--channels", "10"}, "#0 l4 o2cr2 ; bar 1\n", ""},
      {"off_grid", {}, "#0 l4 c7r8d ; bar 1\n", ""},
      {"off_grid", {"--grid=16"}, "#0 l8 crd4 ; bar 1\n", ""},
      {"in_three_eight",
       {},
       "#0 l8 v16c>c<g c+>c<g d>c<g d+>c<g e>c<g f>c<g f+>c<g g>c<g g+>c<g a>c<g ; bar 1\n"
       "#0 a+>c<g b>c<g c>c<g c+>c<g d>c<g d+>c<g e>c<g f>c<g f+>c<g g>c<g ; bar 11\n"
       "#0 g+>c<g a>c<g a+>c<g b>c<g c>c<g c+>c<g d>c<g d+>c<g e>c<g f>c<g ; bar 21\n",
       ""},
      {"in_three_eight",
       {"--meter", "3/4"},
       "#0 l8 v16c>c<gc+>c<g d>c<gd+>c<g e>c<gf>c<g f+>c<gg>c<g g+>c<ga>c<g ; bar 1\n"
       "#0 a+>c<gb>c<g c>c<gc+>c<g d>c<gd+>c<g e>c<gf>c<g f+>c<gg>c<g ; bar 6\n"
       "#0 g+>c<ga>c<g a+>c<gb>c<g c>c<gc+>c<g d>c<gd+>c<g e>c<gf>c<g ; bar 11\n",
       ""},
      {"in_three_eight", {"--bars", "2-3"}, "#0 l8 v16c+>c<g d>c<g ; bar 2\n", ""},
      {"meter_changes", {}, "#0 l2. v14c c c c1 ; bar 1\n", ""},
      {"meter_changes", {"--bars", "2-3"}, "#0 l2. v14c c ; bar 2\n", ""},
      {"meter_changes", {"--bars=4-4"}, "#0 l1 v14c ; bar 4\n", ""},
      {"instrument_messages", {}, "#0 l4 v16cd ; bar 1\n", ""},
      {"fractional_tempo",
       {},
       "#0 l4 t60v16cc+dt59d+ eff+g ct60c+dd+ eff+t59g cc+dd+ et60ff+g cc+dt59d+ ; bar 1\n"
       "#0 eff+g ct60c+dd+ eff+g t59cc+dd+ eff+t60g cc+dd+ eft59f+g cc+dd+ ; bar 8\n"
       "#0 et60ff+g cc+dd+ t59eff+g cc+dt60d+ eff+g cc+t59dd+ eff+g t60cc+ ; bar 16\n",
       "warning: 1 tempo of no whole number of quarters a minute written as the whole ones around "
       "it in turn, at most 0.031 s off the file's time (bar 1)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.song + std::string(" ") + (c.options.empty() ? "" : c.options.back()));
    const std::string input = (folder_->path() / (std::string(c.song) + ".mid")).string();
    const std::string output = (folder_->path() / "out.mml").string();
    // Options go between the command and the two paths, in the order a user would type them.
    std::vector<std::string> arguments = {"import"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.insert(arguments.end(), {input, output});
    const ToolRun run = run_tool(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string warnings;
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);) {
      // Drops what the tool prints before the word, which includes paths that differ from run to
      // run. Each line of standard error has to hold "warning": for another one find gives npos,
      // and substr throws and fails the test.
      warnings += line.substr(line.find("warning")) + "\n";
    }
    EXPECT_EQ(warnings, c.warnings);
    const std::string mml = test::read_file(output);
    // Skips two line breaks. The two comment lines at the top name the input and the options, so
    // only the music behind them can be compared with a fixed text.
    const std::size_t body = mml.find('\n', mml.find('\n') + 1) + 1;
    EXPECT_EQ(mml.substr(body), c.mml);
    // What kvmc makes of it.
    EXPECT_NO_THROW(compile_song(mml));
  }
}

// Seconds from the start of a decoded file to `tick`, by its own tempo changes.
double file_seconds(const MidiFile& file, std::int64_t tick) {
  double seconds = 0;
  std::int64_t from = 0;
  double per_tick = preview::midi_tempo(preview::INITIAL_TEMPO) / 1e6 /
                    static_cast<double>(file.division.ticks_per_quarter);
  for (const MidiTempo& tempo : file.tempos) {
    // A change at `tick` itself acts only on what follows, so it adds nothing to the time up to
    // there.
    if (tempo.tick >= tick) break;
    seconds += static_cast<double>(tempo.tick - from) * per_tick;
    from = tempo.tick;
    per_tick =
        tempo.microseconds_per_quarter / 1e6 / static_cast<double>(file.division.ticks_per_quarter);
  }
  return seconds + static_cast<double>(tick - from) * per_tick;
}

// Seconds one grid step lasts at the file's tempo at `tick`.
double step_seconds(const MidiFile& file, std::int64_t tick, std::int64_t grid) {
  const double quarter =
      file_seconds(file, tick + file.division.ticks_per_quarter) - file_seconds(file, tick);
  return quarter * static_cast<double>(grid) / player::TICKS_PER_QUARTER;
}

// Compares times in seconds and not ticks, because a tempo written as whole Ts in turn is right
// only on average. Each start the compiled song plays must lie within one grid step of the file's
// own time for that note, however far into the song it is, so small errors must not add up.
TEST_F(MidoSongs, WrittenTimeKeepsTheFilesTimeWithinAGridStep) {
  const struct {
    const char* song;
    std::vector<std::string> options;
    std::int64_t grid;  // ticks
    BarRange bars;      // of 4/4, the first where the song's time begins
  } cases[] = {
      {"fractional_tempo", {}, DEFAULT_GRID, {}},
      {"fractional_tempo", {"--grid", "16"}, 12, {}},
      {"fractional_tempo", {"--grid", "ticks:1"}, 1, {}},
      {"fractional_tempo", {"--bars", "6-20"}, DEFAULT_GRID, {6, 20}},
      {"format1_division480", {}, DEFAULT_GRID, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.song + std::string(" ") + (c.options.empty() ? "" : c.options.back()));
    const std::filesystem::path input = folder_->path() / (std::string(c.song) + ".mid");
    const std::string output = (folder_->path() / "out.mml").string();
    std::vector<std::string> arguments = {"import"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.insert(arguments.end(), {input.string(), output});
    const ToolRun run = run_tool(arguments);
    ASSERT_EQ(run.status, 0) << run.err;

    const Decoded<MidiFile> file = decode_midi_file(test::as_bytes(test::read_file(input)));
    ASSERT_TRUE(file);
    // Four quarters of the file's own ticks, which holds for the songs listed here, all counted in
    // 4/4.
    const std::int64_t bar = 4 * std::int64_t{file->division.ticks_per_quarter};
    const std::int64_t from = (c.bars.first - 1) * bar;
    // A last bar of 0 stands for the end of the file; the + 1 lets a note that starts on the very
    // last tick pass the test start < to.
    const std::int64_t to = c.bars.last == 0 ? file->end + 1 : c.bars.last * bar;
    std::vector<std::int64_t> starts;  // the file's, in the bars taken
    for (const MidiNote& note : file->notes) {
      if (note.start >= from && note.start < to) starts.push_back(note.start);
    }
    std::sort(starts.begin(), starts.end());

    const std::vector<std::uint8_t> song = compile_song(test::read_file(output));
    // Walks the compiled song through the decoder and its tempo map, so the times come from the
    // bytes kvmc makes and not from the importer's own reckoning.
    const SongTimeline timeline = walk_song(*decode_song_file(song));
    std::vector<double> heard;  // the song's note starts, in seconds
    for (const ChannelTimeline& channel : timeline.channels) {
      for (const TimedEvent& timed : channel.played_events()) {
        if (timed.sounds()) heard.push_back(timeline.tempo.seconds_at(timed.tick));
      }
    }
    // The starts were gathered channel by channel; in order of time they pair off with the sorted
    // starts of the file, the first with the first. That works only while no note is lost or
    // added, hence the check of the sizes before the loop.
    std::sort(heard.begin(), heard.end());
    ASSERT_EQ(heard.size(), starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i) {
      // The song's time begins at the first bar taken, so the time the file needs to get there is
      // taken off.
      const double expected = file_seconds(*file, starts[i]) - file_seconds(*file, from);
      EXPECT_NEAR(heard[i], expected, step_seconds(*file, starts[i], c.grid))
          << "note " << i << " at file tick " << starts[i];
    }
  }
}

TEST_F(MidoSongs, WhatIsLeftOutIsTold) {
  const struct {
    const char* song;
    std::vector<std::string> options;
    int status;
    const char* told;  // a line of standard output, or of standard error after "kvmtool: "
  } cases[] = {
      {"drums_only",
       {},
       1,
       "183 notes, all on channel 10 (drums): --channels 10 takes them; nothing written"},
      {"drums_and_range",
       {"--channels", "2"},
       1,
       "3 notes, all on channels 1 and 10 (drums): --channels 1,10 takes them; nothing written"},
      {"zero_length", {"--bars", "1-1"}, 0, "  left out: 2 of no length"},
      {"zero_length",
       {},
       0,
       "out.mml: from IN, 4 MIDI notes, 4 on the channels taken, 2 written, on a grid of 3 "
       "ticks, moved by at most 0"},
      {"in_three_eight",
       {"--bars", "31-32"},
       1,
       "there is no bar 31: the file ends in bar 30; nothing written"},
      {"drums_and_range", {}, 0, "  left out: 1 on channel 10 (drums)"},
      {"format1_division480", {"--channels", "2"}, 0, "  left out: 3 on other channels"},
      {"chords", {}, 0, "  left out: 3 beyond four voices"},
      {"three_thousand_bytes",
       {},
       0,
       "warning: channel 0 passes its 1024 bytes of event code in bar 24: the song stops at the "
       "end of bar 23, and bars 24-80 are left out (--bars 24-80 takes them)"},
      {"three_thousand_bytes", {}, 0, "  left out: 912 outside the bars written"},
      {"three_thousand_bytes",
       {"--bars", "24-80"},
       0,
       "warning: channel 0 passes its 1024 bytes of event code in bar 47: the song stops at the "
       "end of bar 46, and bars 47-80 are left out (--bars 47-80 takes them)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.song + std::string(" ") + (c.options.empty() ? "" : c.options.back()));
    const std::string input = (folder_->path() / (std::string(c.song) + ".mid")).string();
    const std::string output = (folder_->path() / "out.mml").string();
    // The folder is shared, so an out.mml of an earlier case would make a failed import look as if
    // it had written something.
    std::filesystem::remove(output);
    std::vector<std::string> arguments = {"import"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.insert(arguments.end(), {input, output});
    const ToolRun run = run_tool(arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    std::string told = c.told;
    if (told.starts_with("out.mml: from IN"))
      told = output + ": from " + input + told.substr(std::string("out.mml: from IN").size());
    // Line breaks around the output and around the text looked for make this a match of a whole
    // line. The expression takes "kvmtool: ", the path and ": " off messages, and relies on a path
    // without spaces. A failed run's standard error is also kept as printed.
    const std::string said = "\n" + run.out + (c.status == 0 ? "" : run.err) + "\n" +
                             std::regex_replace(run.err, std::regex("kvmtool: [^ ]*: "), "");
    EXPECT_NE(said.find("\n" + told + "\n"), std::string::npos) << said;
    EXPECT_EQ(std::filesystem::exists(output), c.status == 0);
    if (c.status == 0) {
      EXPECT_NO_THROW(compile_song(test::read_file(output)));
    }
  }
}

TEST_F(MidoSongs, BadInputAndUsageWriteNothing) {
  const std::string bad = (folder_->path() / "bad.mid").string();
  const std::string output = (folder_->path() / "never.mml").string();
  // Two tracks are declared and the file ends behind its 14 header bytes, so the problem is at
  // 0xE.
  const std::vector<std::uint8_t> header = test::unhex("4D 54 68 64 00 00 00 06 00 01 00 02 00 30");
  // The length is passed along because the header is full of zero bytes, at the first of which a
  // plain C string would end.
  test::write_file(bad, {reinterpret_cast<const char*>(header.data()), header.size()});
  const ToolRun run = run_tool({"import", bad, output});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "kvmtool: " + bad +
                         ": offset 0xE: the file ends before the last track the header counts\n");
  EXPECT_FALSE(std::filesystem::exists(output));

  // A wrong command line ends with status 2 and unreadable input with 1. No a.mid is made for
  // these cases: the arguments have to be refused before the input is opened, or another message
  // would come first.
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
      {{"import", "--bars", "5-3", "a.mid", "b.mml"},
       "kvmtool: --bars takes A-B, bars counted from 1 with A no later than B, as in 9-16, not "
       "'5-3'"},
      {{"import", "--bars=0-3", "a.mid", "b.mml"},
       "kvmtool: --bars takes A-B, bars counted from 1 with A no later than B, as in 9-16, not "
       "'0-3'"},
      {{"import", "--volume", "loud", "a.mid", "b.mml"},
       "kvmtool: --volume takes exact or grouped, not 'loud'"},
      {{"import", "--bars", "7", "a.mid", "b.mml"},
       "kvmtool: --bars takes A-B, bars counted from 1 with A no later than B, as in 9-16, not "
       "'7'"},
      {{"import", "a.mid"}, "kvmtool: give a MIDI file and an MML file to write"},
  };
  for (const auto& u : usage) {
    SCOPED_TRACE(u.first_line);
    const ToolRun mistake = run_tool(u.arguments);
    EXPECT_EQ(mistake.status, 2);
    // Only the first line is compared, so whatever help the tool prints after it can change
    // freely.
    EXPECT_EQ(mistake.err.substr(0, mistake.err.find('\n')), u.first_line);
  }
}

// A random song within the import's rules: notes, rests, L, Q, V and T in
// up to four channels, each short enough that its import fits the code area.
std::string random_song(std::mt19937& random, bool on_grid) {
  static constexpr const char* NAMES[] = {"c",  "c+", "d",  "d+", "e",  "f",
                                          "f+", "g",  "g+", "a",  "a+", "b"};
  // Each of these is a multiple of three ticks: a 64th is 192 / 64 = 3, a dotted eighth 36. The
  // empty one leaves the length to the L in force, which on the grid is only ever set to l16, 12
  // ticks.
  static constexpr const char* GRID_LENGTHS[] = {"1",  "2",  "4",  "8",  "16",  "32",   "64", "2.",
                                                 "4.", "8.", "%3", "%9", "%27", "%300", ""};
  static constexpr const char* ANY_LENGTHS[] = {"3",   "6",    "12",    "5", "7.", "%1",
                                                "%13", "%250", "%4000", "4", "8",  ""};
  // Both bounds are included. The standard fixes what mt19937 gives but not how a distribution
  // uses it, so another standard library may turn the same seed into other songs.
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  std::string song;
  for (int channel = 0; channel < 4; ++channel) {
    // One channel in four stays away, so now and then a song has no channel at all; the round trip
    // below has a branch for songs without notes.
    if (pick(0, 3) == 0) continue;
    song += "#" + std::to_string(channel);
    const int events = pick(1, 40);
    for (int i = 0; i < events; ++i) {
      // Twenty equal chances: twelve for a note, two for a rest, and one each for V, T, Q and L.
      // The remaining two write nothing, as does the one for Q on the grid.
      const int what = pick(0, 19);
      const std::string length = on_grid ? GRID_LENGTHS[pick(0, 14)] : ANY_LENGTHS[pick(0, 11)];
      if (what < 12) {
        // The code counts semitones from the C of octave 1: 2 gives 2 / 12 + 1 = 1 and "d", so
        // o1d, and 95 gives o8b. Staying within these keeps the importer from moving notes by
        // octaves, which would bring warnings and other keys.
        const int code = pick(2, 95);  // D1 to B8
        song += " o" + std::to_string(code / 12 + 1) + NAMES[code % 12] + length;
      } else if (what < 14) {
        song += " r" + length;
      } else if (what == 14) {
        song += " v" + std::to_string(pick(0, 20));
      } else if (what == 15) {
        song += " t" + std::to_string(pick(20, 600));
      } else if (what == 16 && !on_grid) {
        // Left out on the grid because a Q takes eighths of a length: q1 of a 16th is one and a
        // half ticks, so the note's end would miss the three-tick grid.
        song += " q" + std::to_string(pick(1, 8));
      } else if (what == 17) {
        song += on_grid ? " l16" : " l%" + std::to_string(pick(1, 255));
      }
    }
    song += "\n";
  }
  return song;
}

// The lines of `again` that differ from `original` beyond what the import
// may change: a note's end by less than `step`, its velocity unless `velocities`.
std::string differences(const std::string& again, const std::string& original, std::int64_t step,
                        bool velocities) {
  std::istringstream after(again);
  std::istringstream before(original);
  std::string differ;
  std::string a;
  std::string b;
  for (;;) {
    // Both read every round, so the longer one's lines are compared with none.
    const bool more_after = static_cast<bool>(std::getline(after, a));
    const bool more_before = static_cast<bool>(std::getline(before, b));
    if (!more_after && !more_before) break;
    std::istringstream x(a);
    std::istringstream y(b);
    std::string kind_a, kind_b;
    x >> kind_a;
    y >> kind_b;
    bool same = a == b;
    if (!same && kind_a == "note" && kind_b == "note") {
      std::int64_t fa[5] = {}, fb[5] = {};  // channel start end key velocity
      for (int i = 0; i < 5; ++i) x >> fa[i], y >> fb[i];
      // Channel, start and key must be equal; only the end may move, because a Q may stand for a
      // length less than one step away. With a step of 1 that leaves no room at all, and with 3 it
      // allows up to two ticks.
      same = fa[0] == fb[0] && fa[1] == fb[1] && std::abs(fa[2] - fb[2]) < step && fa[3] == fb[3] &&
             (!velocities || fa[4] == fb[4]);
    }
    if (!same) differ += "after:  " + a + "\nbefore: " + b + "\n";
    // A getline on a stream already at its end leaves its string as it was, which can happen after
    // a text without a last line break such as "problem at 14". Without the clearing, the old line
    // would be compared once more.
    a.clear();
    b.clear();
  }
  return differ;
}

TEST(ImportRoundTrip, MidiThenImportThenCompileKeepsNotesTemposAndVolumes) {
  // A fixed seed, so a failure comes back on the next run. One generator serves both halves and
  // each song is imported twice, which makes 2 * 150 * 2 = 600 round trips.
  std::mt19937 random(20261220);
  for (const bool on_grid : {true, false}) {
    for (int i = 0; i < 150; ++i) {
      const std::string song = random_song(random, on_grid);
      SCOPED_TRACE(song);
      for (const Volumes volumes : {Volumes::EXACT, Volumes::GROUPED}) {
        ImportOptions options;
        // Songs off the grid need steps of one tick to come back exactly; the others leave the
        // option alone and so test the default.
        if (!on_grid) options.grid = 1;
        options.volumes = volumes;
        const test::RoundTrip trip = test::round_trip(song, options);
        // A song of rests and settings alone is a valid MML source, but its MIDI file has nothing
        // to import. The error is the right answer, and there is no second MIDI file to compare.
        if (trip.original.find("note") == std::string::npos) {
          EXPECT_EQ(trip.imported.error, "the file holds no notes");
          continue;
        }
        ASSERT_FALSE(trip.imported.error) << *trip.imported.error;
        // On a grid of one tick, every note comes back as it was.
        EXPECT_EQ(differences(trip.again, trip.original, options.grid, volumes == Volumes::EXACT),
                  "");
        // The lengths were chosen to fit the grid, so a shift or a warning would mean that the
        // importer moved, dropped or cut something it had no need to.
        EXPECT_EQ(trip.imported.largest_shift, 0);
        EXPECT_EQ(warnings_of(trip.imported), "");
        // The bytes the import counted are those kvmc writes.
        EXPECT_EQ(trip.compiled_sizes, trip.imported.code_bytes);
      }
    }
  }
}

// T1 to T3 are all written as the slowest MIDI tempo, so a change from one
// to another is a repeat in the file; the import keeps the first, and the
// round trip hears the same tempos.
TEST(ImportRoundTrip, TemposSlowerThanMidiCanSay) {
  // A MIDI tempo has 24 bits, at most 16777215 microseconds a quarter, or about 3.6 quarters a
  // minute. T3 would need 20000000 and is held at the limit; T4 needs 15000000 and fits, so the
  // change to it must survive the trip.
  const char* const songs[] = {
      "#0 t1 c t2 c\n",
      "#0 t3 c t1 c t120 c t2 c t3 c\n",
      "#0 t2 c2 c\n#1 r4 t1 c t4 c\n",  // the slowest MIDI holds exactly follows them
      "#0 t1 l1 c c\n#1 t2 l2 c c c c\n#2 l4 t3 c t1 c\n",
  };
  for (const char* song : songs) {
    SCOPED_TRACE(song);
    ImportOptions options;
    options.grid = 1;
    const test::RoundTrip trip = test::round_trip(song, options);
    ASSERT_FALSE(trip.imported.error) << *trip.imported.error;
    // Makes sure the source really begins at the limit, as otherwise the comparison below would
    // pass without testing what this test is for.
    EXPECT_NE(trip.original.find("tempo 0 16777215\n"), std::string::npos) << trip.original;
    EXPECT_EQ(trip.again, trip.original);
    EXPECT_EQ(warnings_of(trip.imported), "");
  }
}

// The facts of notes that start in [from, to), moved to begin at `from`, and
// of the tempo in force at `from` and the changes after it, up to `to`.
std::string facts_between(const std::string& facts, std::int64_t from, std::int64_t to) {
  std::istringstream lines(facts);
  std::string notes;
  std::string tempos;
  std::string in_force;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "note") {
      std::int64_t channel = 0, start = 0, end = 0;
      std::string rest;
      words >> channel >> start >> end;
      // Takes the remaining words with the space before them, so key and velocity can be put back
      // unread behind the new end.
      std::getline(words, rest);
      // A note that began before the range is left out even if it still sounds there: the import
      // takes notes by where they start.
      if (start < from || start >= to) continue;
      notes += "note " + std::to_string(channel) + " " + std::to_string(start - from) + " " +
               std::to_string(std::min(end, to) - from) + rest + "\n";
    } else {
      std::int64_t tick = 0;
      std::string microseconds;
      words >> tick >> microseconds;
      // The facts list tempos by tick, so the last one at or before `from` wins, and it is written
      // at tick 0. One exactly at `from` belongs here and not among the changes, or it would
      // appear twice.
      if (tick <= from) in_force = microseconds;
      if (tick > from && tick < to)
        tempos += "tempo " + std::to_string(tick - from) + " " + microseconds + "\n";
    }
  }
  // Notes first, then tempos, the order midi_facts writes, so that the two texts can be compared
  // whole.
  return notes + (in_force.empty() ? "" : "tempo 0 " + in_force + "\n") + tempos;
}

TEST(ImportRoundTrip, BarsInTheMiddlePlayTheNotesOfThoseBars) {
  // Five bars of 192 ticks. Channel 2's g1 starts at 192 + 96 = 288 and lasts until 480, across
  // the start of bar 3 at 384: in the range 2-2 it has to end at 384, and in 3-3 it has to be
  // missing.
  const std::string song =
      "#0 t90 l4 cdef gab>c t150 c<ba8g8 r8f8 fe2 d4 t60 c1\n"
      "#1 v10 o3 c1 e2 f2 g1 c1\n"
      "#2 r1 r2 v5 o5 g1 a4\n";  // a note across the bar line stops at it
  const struct {
    BarRange bars;
  } cases[] = {{{2, 3}}, {{2, 2}}, {{3, 3}}, {{1, 1}}, {{4, 5}}, {{2, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bars.first) + "-" + std::to_string(c.bars.last));
    ImportOptions options;
    options.bars = c.bars;
    const test::RoundTrip trip = test::round_trip(song, options);
    ASSERT_FALSE(trip.imported.error) << *trip.imported.error;
    // An open range runs to the end, which for this song is bar 5.
    const std::int64_t last = c.bars.last == 0 ? 5 : c.bars.last;
    EXPECT_EQ(trip.again, facts_between(trip.original, (c.bars.first - 1) * 192, last * 192));
    // The comments keep the bar numbers of the file: an import of bars 4-5 says "; bar 4" at its
    // start, not "; bar 1".
    EXPECT_NE(trip.imported.mml.find("; bar " + std::to_string(c.bars.first) + "\n"),
              std::string::npos)
        << trip.imported.mml;
  }
}

TEST(ImportRoundTrip, TheRealProgramsAgree) {
  // kvmtool midi, kvmtool import, kvmc: the example comes back note for note.
  test::TempDir folder;
  const std::string waltz = std::string(KVMC_EXAMPLES_DIR) + "/little-waltz.mml";
  // Each program runs in the temporary folder, so the plain file names of one step are found by
  // the next. A failed step is recorded with its error text and the steps after it still run.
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
  // The facts are compared and not the bytes, since two MIDI files may play the same notes and
  // tempos and still be written differently.
  EXPECT_EQ(test::midi_facts(test::as_bytes(after)), test::midi_facts(test::as_bytes(before)));
}

// The README's worked example: its mido script, run, imports to the MML shown.
TEST(ImportReadme, TheWorkedExampleHolds) {
  const std::string readme = test::read_file(std::string(KVMC_SOURCE_DIR) + "/README.md");
  const std::size_t section = readme.find("## From a sequencer to MML");
  ASSERT_NE(section, std::string::npos);
  // The 10 is the length of the opening fence with its line break, so the script begins on the
  // line after it. Searching from the section's heading passes over any Python shown earlier in
  // the README.
  const std::size_t script_at = readme.find("```python\n", section) + 10;
  const std::string script = readme.substr(script_at, readme.find("```", script_at) - script_at);
  const std::string cat = "$ cat sketch.mml\n";
  const std::size_t shown_at = readme.find(cat, section) + cat.size();
  // What stands between the cat command and the closing fence is the file as the reader sees it,
  // comment lines included, and it must equal the imported file to the last byte.
  const std::string shown = readme.substr(shown_at, readme.find("```", shown_at) - shown_at);

  test::TempDir folder;
  test::write_file(folder / "sketch.py", script);
  // The script is run in the temporary folder and has to leave sketch.mid there, the name the
  // import below asks for.
  const test::ProcessResult written =
      test::run_process(SYSTEM_PYTHON, {"sketch.py"}, folder.path());
  ASSERT_EQ(written.status, 0) << written.err;
  const test::ProcessResult imported =
      test::run_process(KVMTOOL_EXECUTABLE, {"import", "sketch.mid", "sketch.mml"}, folder.path());
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(test::read_file(folder / "sketch.mml"), shown);
  // The tool's own report must also stand word for word in the section, so a change to its wording
  // has to be carried into the README.
  EXPECT_NE(readme.find(imported.out, section), std::string::npos) << imported.out;
}

}  // namespace
}  // namespace kvmc::import

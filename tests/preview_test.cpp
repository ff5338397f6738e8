// The preview's three forms of a performance, each read back by an
// independent reader from the system's packages: MIDI by python3-mido, WAV
// by sox, the piano roll by Python's XML parser and rsvg-convert; and
// kvmtool's midi, wav and roll over the example, the seeds and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "inspect/check.hpp"
#include "kvmtool/kvmtool.hpp"
#include "preview/midi.hpp"
#include "preview/roll.hpp"
#include "preview/wav.hpp"
#include "test_support.hpp"

namespace kvmc::preview {
namespace {

using test::hex;

// The three tools are named by absolute path, so a python3 found earlier on PATH, such as a
// virtual environment's, does not stand in for the one that has mido.
constexpr const char* SYSTEM_PYTHON = "/usr/bin/python3";  // the one python3-mido is installed for
constexpr const char* SOX = "/usr/bin/sox";
constexpr const char* RSVG_CONVERT = "/usr/bin/rsvg-convert";
const std::string READER = std::string(KVMC_TESTS_DIR) + "/preview_reader.py";

// The view borrows the vector's storage. Callers pass a rendered temporary straight through to
// write_file, which works because the temporary lives to the end of that full expression; keeping
// the view in a variable would leave it dangling.
std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// What preview_reader.py prints for `file`; a failed read fails the test.
std::string read_back(std::string_view kind, const std::filesystem::path& file) {
  const test::ProcessResult result = test::run_process(
      SYSTEM_PYTHON, {READER, std::string(kind), file.string()}, file.parent_path());
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns a
  // string. After a failed read the test goes on, and the caller's comparison of the output
  // usually fails as well.
  EXPECT_EQ(result.status, 0) << result.err;
  return result.out;
}

// sox's statistics of `file` (with `effects` first, such as a trim), from its standard error.
std::string sox_stat(const std::filesystem::path& file, const std::vector<std::string>& effects,
                     bool frequencies = false) {
  // "-n" is sox's null output: the file is only measured, not converted. The effects go in before
  // "stat" because sox runs its chain in order, so a trim limits what the statistics cover.
  std::vector<std::string> arguments = {file.string(), "-n"};
  arguments.insert(arguments.end(), effects.begin(), effects.end());
  arguments.push_back("stat");
  // "-freq" is an option of the stat effect, not of sox itself, so it has to come after "stat".
  if (frequencies) arguments.push_back("-freq");
  const test::ProcessResult result = test::run_process(SOX, arguments, file.parent_path());
  EXPECT_EQ(result.status, 0) << result.err;
  return result.err;
}

// The number behind `label` in sox's statistics.
double stat_value(const std::string& stat, std::string_view label) {
  // Takes the first place the label occurs, so labels are passed whole with their colon. std::stod
  // then skips the padding blanks and stops at the end of the number, leaving the rest of the
  // report unread.
  const std::size_t at = stat.find(label);
  if (at == std::string::npos) {
    // The recorded failure matters because the 0 returned below could pass for a real measurement:
    // the tests for silence expect exactly 0.0.
    ADD_FAILURE() << "no '" << label << "' in:\n" << stat;
    return 0;
  }
  return std::stod(stat.substr(at + label.size()));
}

// The frequency of the strongest bin of all of `sox stat -freq`'s spectra.
double strongest_frequency(const std::string& stat) {
  std::istringstream lines(stat);
  std::string line;
  double best_frequency = 0;
  // Starts below any magnitude, so the first bin is taken even when it is 0. The comparison below
  // is strict, so among equal bins the earliest wins.
  double best_magnitude = -1;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    double frequency = 0;
    double magnitude = 0;
    // A spectrum line is exactly two numbers. "Samples read: 88200" already fails at the first
    // number, and a line with anything after the second number has not reached its end, so eof()
    // is false and it is skipped too.
    if (!(fields >> frequency >> magnitude) || !fields.eof()) continue;  // a statistics line
    // The comma joins both assignments into the one statement the if governs; splitting them with
    // a semicolon would update the frequency on every line.
    if (magnitude > best_magnitude) best_magnitude = magnitude, best_frequency = frequency;
  }
  return best_frequency;
}

// `ticks` is the written length and `sounding` the part of it that is heard, so a quantized note
// has sounding below ticks. The offset is the key by which a roll looks up the source position;
// tests without positions leave it 0.
SoundingNote note(std::int64_t tick, std::int64_t ticks, std::int64_t sounding, int key,
                  int velocity, std::size_t offset = 0) {
  return {tick, ticks, sounding, key, velocity, offset};
}

// One note of o4 a (440 Hz) on each of `channels` channels, a whole note at T120: two seconds.
Performance a4_on(std::size_t channels, int velocity) {
  // The voices share start, key and length, so they run in phase and their peaks add up. 192 ticks
  // are four quarters of 48, each half a second at T120.
  Performance performance;
  performance.tempo = TempoMap({{0, 120}});
  for (std::size_t channel = 0; channel < channels; ++channel) {
    performance.channels.push_back({channel, {note(0, 192, 192, 69, velocity)}, 192});
  }
  performance.end_tick = 192;
  return performance;
}

// ---------------------------------------------------------------------------
// MIDI

TEST(Midi, TempoAsMicrosecondsPerQuarter) {
  // The value is 60,000,000 divided by the tempo, rounded to nearest and capped at 24 bits. T7
  // gives 8571428.57 and rounds up to 8571429; T3 would need 20,000,000, above 0xFFFFFF
  // (16,777,215), so it is capped, while T4's 15,000,000 still fits.
  struct Case {
    int tempo;
    std::uint32_t microseconds;
  };
  const Case cases[] = {
      {120, 500000}, {132, 454545},                                // 454545.45 rounds down
      {7, 8571429},  {300, 200000}, {32767, 1831}, {4, 15000000},  // the slowest MIDI holds exactly
      {3, 0xFFFFFF}, {1, 0xFFFFFF},  // slower than 24 bits: the slowest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tempo);
    EXPECT_EQ(midi_tempo(c.tempo), c.microseconds);
  }
}

// A tempo a MIDI file cannot hold is warned of once, as the listener hears
// it: only the tempo that wins its tick, whichever channel set it.
TEST(Midi, WarnsOfEachTempoSlowerThanItCanHold) {
  const std::string slow = " is slower than a MIDI file can hold: written as the slowest, 3.58";
  struct Case {
    std::vector<TempoChange> tempo;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {{{0, 120}}, {}},
      {{{0, 4}, {96, 32767}}, {}},  // the slowest MIDI holds exactly, and the fastest
      {{{0, 1}, {48, 2}, {96, 1}, {144, 3}},
       {"tempo 1" + slow, "tempo 2" + slow, "tempo 3" + slow}},
      {{{0, 120}, {48, 1}, {96, 120}, {144, 1}}, {"tempo 1" + slow}},
      {{{0, 3}, {0, 120}, {48, 2}, {48, 60}}, {}},  // outdone at their ticks
  };
  for (const Case& c : cases) {
    Performance performance;
    performance.tempo = TempoMap(c.tempo);
    EXPECT_EQ(midi_warnings(performance), c.warnings);
  }
}

// Delta times are variable-length, seven bits to a byte with the top bit meaning that more follow.
// The tempo track ends after 81 48, which is 128 + 72 = 200 ticks; the channel's end follows its
// note-off at 48 by 81 18, 128 + 24 = 152. The program byte counts from zero, so 50 (80) is
// program 81.
TEST(Midi, SmallestFileByteForByte) {
  Performance performance;
  performance.tempo = TempoMap({{0, 120}});
  performance.channels = {{1, {note(0, 48, 48, 60, 100)}, 200}};
  performance.end_tick = 200;
  EXPECT_EQ(hex(render_midi(performance)),
            "4D 54 68 64 00 00 00 06 00 01 00 02 00 30 "           // MThd, format 1, 2, 48
            "4D 54 72 6B 00 00 00 15 00 FF 03 05 74 65 6D 70 6F "  // "tempo"
            "00 FF 51 03 07 A1 20 81 48 FF 2F 00 "                 // 500000; end at 200
            "4D 54 72 6B 00 00 00 1D 00 FF 03 09 63 68 61 6E 6E 65 6C 20 31 "  // "channel 1"
            "00 C1 50 00 91 3C 64 30 81 3C 40 81 18 FF 2F 00");  // program 81, on, off, end
}

TEST(Midi, ReadBackByMido) {
  test::TempDir dir;
  Performance performance;
  // Two changes share tick 20000, and only the later one, T300 or 200000 microseconds, is expected
  // in the file. The tempo track still ends at the song's end, not at its last change.
  performance.tempo = TempoMap({{0, 120}, {96, 60}, {20000, 120}, {20000, 300}});
  performance.channels = {
      {0,
       {note(0, 48, 42, 76, 89), note(48, 48, 48, 77, 89), note(96, 4095, 4095, 60, 127),
        note(4191, 48, 48, 62, 0),  // velocity 0: sounds nothing, no MIDI event
        note(4239, 8, 0, 64, 127),  // Q shortened it to nothing
        note(20000, 96, 12, 26, 1)},
       20096},
      {2, {note(0, 192, 192, 119, 127)}, 192},
  };
  // Channel 2 stops at 192, long before the song, and its track is expected to end there too: a
  // track closes at its own channel's end tick, and only the tempo track uses this one.
  performance.end_tick = 20096;
  test::write_file(dir / "song.mid", as_text(render_midi(performance)));
  // 96 ticks at T120, 19904 at T60, 96 at T300: 1 + 414.667 + 0.4 seconds.
  EXPECT_EQ(read_back("midi", dir / "song.mid"),
            "format 1 division 48 tracks 3 seconds 416.067\n"
            "0 name tempo\n"
            "0 tempo 0 500000\n"
            "0 tempo 96 1000000\n"
            "0 tempo 20000 200000\n"
            "0 end 20096\n"
            "1 name channel 0\n"
            "1 program 0 channel 1 81\n"
            "1 note 0 key 76 length 42 velocity 89 channel 1\n"
            "1 note 48 key 77 length 48 velocity 89 channel 1\n"
            "1 note 96 key 60 length 4095 velocity 127 channel 1\n"
            "1 note 20000 key 26 length 12 velocity 1 channel 1\n"
            "1 end 20096\n"
            "2 name channel 2\n"
            "2 program 0 channel 3 81\n"
            "2 note 0 key 119 length 192 velocity 127 channel 3\n"
            "2 end 192\n");
}

// ---------------------------------------------------------------------------
// WAV

TEST(Wav, HeaderOfASilentSongByteForByte) {
  // With no channels and end_tick left at its default the song has no samples, so the 44 header
  // bytes are the whole file. The RIFF size leaves out its own first 8 bytes, hence 36.
  Performance performance;
  performance.tempo = TempoMap({{0, 120}});
  EXPECT_EQ(hex(render_wav(performance, 44100)),
            "52 49 46 46 24 00 00 00 57 41 56 45 "  // RIFF, 36 bytes follow, WAVE
            "66 6D 74 20 10 00 00 00 01 00 01 00 "  // fmt, 16 bytes: PCM, mono
            "44 AC 00 00 88 58 01 00 02 00 10 00 "  // 44100 Hz, 88200 bytes/s, 2, 16 bits
            "64 61 74 61 00 00 00 00");             // data, no samples
}

// The tolerance is one bin because a spectrum can only name bin centres: 440 Hz lies between bin
// 40 at 430.7 Hz and bin 41 at 441.4 Hz, and either would be accepted.
TEST(Wav, A4IsAt440HertzBySox) {
  test::TempDir dir;
  test::write_file(dir / "a4.wav", as_text(render_wav(a4_on(1, 127), 44100)));
  const std::string stat = sox_stat(dir / "a4.wav", {}, true);
  EXPECT_EQ(stat_value(stat, "Samples read:"), 88200);
  // sox's spectrum has 4096 bins over 44100 Hz: 10.77 Hz each.
  EXPECT_NEAR(strongest_frequency(stat), 440.0, 44100.0 / 4096);
}

// One voice at velocity 127 peaks at 8000 of 32768, as the ramp test below pins. Four in phase
// reach 32000, about 0.977 of full scale, which falls between the two bounds; a louder voice would
// risk clipping. The lowest and highest rates kvmtool accepts are included.
TEST(Wav, FourVoicesAtFullLoudnessStayBelowFullScale) {
  test::TempDir dir;
  for (const int rate : {8000, 44100, 192000}) {
    SCOPED_TRACE(rate);
    test::write_file(dir / "four.wav", as_text(render_wav(a4_on(4, 127), rate)));
    const double peak = stat_value(sox_stat(dir / "four.wav", {}), "Maximum amplitude:");
    EXPECT_LT(peak, 1.0);
    EXPECT_GT(peak, 0.9);  // all four are heard, in phase
  }
}

TEST(Wav, NotesSoundWhereTheTempoMapPutsThem) {
  test::TempDir dir;
  Performance performance;
  performance.tempo = TempoMap({{0, 120}, {96, 60}});
  // 96 ticks at T120, then T60: the note sounds from 1 s to 2 s of 3.
  performance.channels = {{0, {note(96, 96, 48, 69, 127)}, 192},
                          {1, {note(0, 96, 96, 81, 0)}, 96}};  // velocity 0: silence
  performance.end_tick = 192;
  test::write_file(dir / "song.wav", as_text(render_wav(performance, 44100)));
  // sox's trim takes a start and a length, not a start and an end, so {"1.9", "0.09"} covers 1.90
  // s to 1.99 s.
  const auto peak_in = [&](const std::string& from, const std::string& length) {
    return stat_value(sox_stat(dir / "song.wav", {"trim", from, length}), "Maximum amplitude:");
  };
  // One second for the first 96 ticks at T120 and two for the next 96 at T60: 3 x 44100 samples.
  // The file runs to the song's end, although the note stops sounding a second earlier.
  EXPECT_EQ(stat_value(sox_stat(dir / "song.wav", {}), "Samples read:"), 132300);
  // The windows keep clear of the edges: silence is measured up to 1 ms before the note and from 1
  // ms after it, and sound from 10 ms inside, past the 4 ms ramps. A lone voice peaks near 0.244,
  // so 0.2 proves it is at full level.
  EXPECT_EQ(peak_in("0", "0.999"), 0.0);
  EXPECT_GT(peak_in("1.01", "0.09"), 0.2);
  EXPECT_GT(peak_in("1.9", "0.09"), 0.2);
  EXPECT_EQ(peak_in("2.001", "0.999"), 0.0);
}

TEST(Wav, NotesRampUpAndDownWithoutAClick) {
  const std::vector<std::uint8_t> file = render_wav(a4_on(1, 127), 44100);
  const auto sample = [&](std::size_t index) {
    // Samples start after the 44-byte header, two bytes each, low byte first. The cast to int16_t
    // restores the sign: bytes C0 E0 join to 57536, which becomes -8000.
    const std::size_t at = 44 + 2 * index;
    return static_cast<std::int16_t>(file[at] | file[at + 1] << 8);
  };
  const std::size_t ramp = 176;  // 4 ms at 44100 Hz
  // The two-second note has 88200 samples, numbered from 0.
  const std::size_t last = 88199;
  EXPECT_EQ(sample(0), 0);
  // One step of the ramp is 8000 / 176, or 45 in whole numbers, and the 1 allows for rounding. A
  // note that began at full level would jump by 8000 here, which is heard as a click.
  EXPECT_LE(std::abs(sample(1)), 8000 / ramp + 1);
  // The absolute value is taken because this sample may lie in either half of the wave; only its
  // distance from zero tells that the ramp has finished.
  EXPECT_EQ(std::abs(sample(ramp)), 8000);
  EXPECT_EQ(std::abs(sample(last - ramp)), 8000);
  EXPECT_LE(std::abs(sample(last)), 8000 / ramp + 1);
}

TEST(Wav, AtMostOneHour) {
  Performance performance;
  performance.tempo = TempoMap({{0, 1}});  // a tick lasts 1.25 s
  performance.end_tick = 2880;             // one hour exactly
  // 2880 ticks of 1.25 s are 3600 s, so the limit itself is still rendered. One tick more adds
  // 10000 samples at this rate and is refused with length_error.
  EXPECT_EQ(wav_samples(performance, 8000), 3600 * 8000);
  EXPECT_EQ(render_wav(performance, 8000).size(), 44 + 2 * 3600 * 8000);
  performance.end_tick = 2881;
  EXPECT_GT(wav_samples(performance, 8000), longest_wav_samples(8000));
  EXPECT_THROW(render_wav(performance, 8000), std::length_error);
  // So many ticks, at 1.25 s and 192000 samples a second, exceed what 64 bits hold. The count must
  // saturate at the maximum; if it wrapped around it could come out small or negative and slip
  // under the limit.
  performance.end_tick = std::numeric_limits<std::int64_t>::max() / 4;
  EXPECT_EQ(wav_samples(performance, 192000), std::numeric_limits<std::int64_t>::max());
}

// ---------------------------------------------------------------------------
// Piano roll

TEST(Roll, NoteTitles) {
  struct Case {
    SoundingNote note;
    std::optional<SourcePosition> where;
    std::string title;
  };
  const Case cases[] = {
      {note(0, 72, 54, 76, 89), SourcePosition{14, 6}, "E5 4. (72 ticks) at 14:6"},
      {note(0, 192, 192, 60, 127), std::nullopt, "C4 1 (192 ticks)"},
      {note(0, 84, 84, 61, 127), std::nullopt, "C#4 4.. (84 ticks)"},
      {note(0, 288, 288, 26, 127), std::nullopt, "D1 1. (288 ticks)"},
      {note(0, 38, 38, 119, 127), std::nullopt, "B8 5 (38 ticks)"},  // 192 / 5, truncated
      {note(0, 1, 1, 70, 127), std::nullopt, "A#4 %1 (1 tick)"},     // shorter than "192"
      {note(0, 7, 7, 70, 127), std::nullopt, "A#4 %7 (7 ticks)"},    // as short as "27"
      {note(0, 63, 63, 69, 127), std::nullopt, "A4 %63 (63 ticks)"},
      {note(0, 0, 0, 69, 127), std::nullopt, "A4 %0 (0 ticks)"},
      {note(0, 4095, 4095, 69, 127), std::nullopt, "A4 %4095 (4095 ticks)"},
      {note(0, 48, 48, 69, 0), SourcePosition{2, 1}, "A4 4 (48 ticks) at 2:1, silent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(note_title(c.note, c.where), c.title);
  }
}

TEST(Roll, TextIsEscapedForXml) {
  struct Case {
    std::string_view text;
    std::string_view escaped;
  };
  // Each byte that is not part of an allowed character becomes its own U+FFFD, so a three-byte
  // surrogate yields three. The literals are split after \xFF and \xBD because a hex escape would
  // swallow the following "a" or "b" as a further digit. The last text gives its length, 7, since
  // it contains a NUL; tab and newline stay, as XML permits them.
  const Case cases[] = {
      {"song.mml", "song.mml"},
      {"<a & b>\"'", "&lt;a &amp; b&gt;&quot;&apos;"},
      {"caf\xC3\xA9 \xE2\x99\xA9 \xF0\x9F\x8E\xB5", "caf\xC3\xA9 \xE2\x99\xA9 \xF0\x9F\x8E\xB5"},
      {"\xFF"
       "a",
       "\xEF\xBF\xBD"
       "a"},                                                     // not UTF-8
      {"\xC3", "\xEF\xBF\xBD"},                                  // cut short
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong "/"
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xEF\xBF\xBE", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // U+FFFE
      {std::string_view("a\0b\x1B\tc\n", 7),
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD\tc\n"},
  };
  for (const Case& c : cases) {
    // Traced in hex because several of these texts are not valid UTF-8 and would garble the
    // failure message.
    SCOPED_TRACE(hex(test::as_bytes(c.text)));
    EXPECT_EQ(xml_text(c.text), c.escaped);
  }
}

// Covers what the roll must tell apart: a tempo replaced at its own tick, quantized notes, a
// silent note, a channel that ends before the song, and channel numbers with a gap. The last field
// of each note is the offset that origin_of receives.
Performance two_channels_of_different_length() {
  Performance performance;
  performance.tempo = TempoMap({{0, 120}, {0, 132}, {192, 90}});
  performance.channels = {
      {0,
       {note(0, 72, 54, 76, 89, 3), note(72, 24, 18, 77, 89, 5), note(96, 96, 72, 79, 89, 6)},
       384},
      {3, {note(0, 144, 126, 48, 0, 2)}, 144},
  };
  performance.end_tick = 384;
  return performance;
}

TEST(Roll, ReadByXmlParserAndRenderedByRsvg) {
  test::TempDir dir;
  const std::string title = "<Waltz> & \"friends\" \xFF.mml";
  const OriginOf origin_of = [](std::size_t channel,
                                std::size_t offset) -> std::optional<SourcePosition> {
    if (channel == 0 && offset != 5) return SourcePosition{10 + offset, 4};
    return std::nullopt;
  };
  test::write_file(dir / "roll.svg",
                   render_roll(two_channels_of_different_length(), {title, origin_of, {}}));
  EXPECT_EQ(read_back("svg", dir / "roll.svg"),
            "size 292 176\n"
            "title <Waltz> & \"friends\" \xEF\xBF\xBD.mml\n"
            "notes 4\n"
            "past 1\n"  // channel 3 ends before the song
            "tempo T132 T90\n"
            "note E5 4. (72 ticks) at 13:4\n"
            "note F5 8 (24 ticks)\n"
            "note G5 2 (96 ticks) at 16:4\n"
            "note C3 2. (144 ticks), silent\n");
  const test::ProcessResult png =
      test::run_process(RSVG_CONVERT, {"-o", "roll.png", "roll.svg"}, dir.path());
  EXPECT_EQ(png.status, 0) << png.err;
  // The eight bytes are the PNG signature, so rsvg-convert did write an image and not just exit
  // with 0.
  EXPECT_EQ(test::read_file(dir / "roll.png").substr(0, 8), "\x89PNG\r\n\x1A\n");
}

// Each note's box, as render_roll draws it and as render_roll_frame gives it.
std::vector<NoteBox> boxes_drawn(const Performance& performance) {
  const std::string svg = render_roll(performance, {"song.mml", {}, {}});
  const RollFrame frame = render_roll_frame(performance, {"song.mml", {}, {}});
  std::vector<NoteBox> drawn;
  const std::regex rect(
      R"re(<rect x="([\d.]+)" y="(\d+)" width="([\d.]+)" height="(\d+)"(?: opacity="([\d.]+)")?)re");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), rect); it != std::sregex_iterator();
       ++it) {
    const auto hundredths = [](const std::string& text) {
      return static_cast<std::int64_t>(std::llround(std::stod(text) * 100));
    };
    drawn.push_back(NoteBox{hundredths((*it)[1]), std::stoll((*it)[2]), hundredths((*it)[3]),
                            (*it)[5].matched ? hundredths((*it)[5]) : 100});
    EXPECT_EQ(std::stoll((*it)[4]), frame.note_height);
  }
  EXPECT_EQ(drawn.size(), frame.boxes.size());
  for (std::size_t i = 0; i < std::min(drawn.size(), frame.boxes.size()); ++i) {
    EXPECT_EQ(drawn[i].x, frame.boxes[i].x) << i;
    EXPECT_EQ(drawn[i].y, frame.boxes[i].y) << i;
    EXPECT_EQ(drawn[i].width, frame.boxes[i].width) << i;
    EXPECT_EQ(drawn[i].opacity, frame.boxes[i].opacity) << i;
    // Drawn a tick to a unit and scaled, as wide, but for the rounding to hundredths.
    EXPECT_NEAR(frame.boxes[i].ticks_wide * frame.pixels_per_tick * 100,
                static_cast<double>(frame.boxes[i].width), 1.0)
        << i;
  }
  // The frame is the picture without the notes.
  EXPECT_EQ(frame.svg, std::regex_replace(svg, std::regex("<rect x=[^\n]*</rect>\n"), ""));
  return drawn;
}

// A page that draws the notes itself puts them where the roll does, faint
// notes as faint, channel by channel.
TEST(Roll, FrameAndBoxesAreTheRollLessItsNotes) {
  EXPECT_EQ(boxes_drawn(two_channels_of_different_length()).size(), 4U);
  EXPECT_EQ(render_roll_frame(two_channels_of_different_length(), {"song.mml", {}, {}}).channels,
            (std::vector<std::size_t>{0, 3}));
}

// Narrowed to fit, a song's notes drawn a tick to a unit are as wide as they
// sound, but where the width was changed to show them: a gap before the same
// key, a pixel at the least.
TEST(Roll, BoxesInTicksAreAsWideAsTheNotesSound) {
  Performance performance;
  performance.tempo = TempoMap({{0, 120}});
  performance.channels = {
      {0, {note(0, 48, 48, 60, 127), note(48, 48, 48, 60, 127), note(96, 1, 1, 62, 127)}, 48000}};
  performance.end_tick = 48000;
  const RollFrame frame = render_roll_frame(performance, {"song.mml", {}, {}});
  EXPECT_EQ(frame.pixels_per_tick, 0.25);  // 12000 pixels for 48000 ticks
  EXPECT_EQ(frame.plot_left, 84);
  ASSERT_EQ(boxes_drawn(performance).size(), 3U);
  EXPECT_EQ(frame.boxes[0].ticks_wide, 42.0);  // 10.5 pixels: 1.5 short of the next c
  EXPECT_EQ(frame.boxes[1].ticks_wide, 48.0);
  EXPECT_EQ(frame.boxes[2].ticks_wide, 4.0);  // a pixel, not a quarter of one
}

// Two notes in a row at one key read as two: the first ends short of the second.
TEST(Roll, RepeatedKeysAreDrawnApart) {
  struct Case {
    std::string_view what;
    SoundingNote second;
    bool apart;  // a visible gap between the two
  };
  for (const Case& c : {
           Case{"the same key, touching", note(48, 48, 48, 60, 127), true},
           Case{"another key, touching", note(48, 48, 48, 62, 127), false},
           Case{"the same key after a rest", note(96, 48, 48, 60, 127), true},
       }) {
    Performance performance;
    performance.tempo = TempoMap({{0, 120}});
    performance.channels = {{0, {note(0, 48, 48, 60, 127), c.second}, 192}};
    performance.end_tick = 192;
    const std::vector<NoteBox> boxes = boxes_drawn(performance);
    ASSERT_EQ(boxes.size(), 2U) << c.what;
    const std::int64_t gap = boxes[1].x - (boxes[0].x + boxes[0].width);
    if (c.apart) {
      EXPECT_GE(gap, 100) << c.what;  // at least a pixel
    } else {
      EXPECT_EQ(gap, 0) << c.what;
    }
  }
}

// Tempo changes close together each keep their mark; a label that would run
// into the one before it is left out.
TEST(Roll, TempoLabelsNeverOverlap) {
  Performance performance;
  performance.tempo = TempoMap({{0, 141}, {2, 138}, {4, 135}, {6, 136}, {96, 90}, {98, 91}});
  performance.channels = {{0, {note(0, 192, 192, 60, 127)}, 192}};
  performance.end_tick = 192;
  const std::string svg = render_roll(performance, {"song.mml", {}, {}});
  const std::regex label(R"re(<text class="tempo-text" x="([\d.]+)" y="\d+">(T\d+)</text>)re");
  std::vector<std::string> labels;
  double free_from = 0;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), label); it != std::sregex_iterator();
       ++it) {
    const double x = std::stod((*it)[1]);
    EXPECT_GE(x, free_from) << (*it)[2];
    constexpr double WIDEST_CHARACTER = 6.2;  // of "T0123456789" in a 10 px sans-serif
    free_from = x + WIDEST_CHARACTER * static_cast<double>((*it)[2].length());
    labels.push_back((*it)[2]);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"T141", "T90"}));
  std::size_t marks = 0;
  for (std::size_t at = svg.find(R"(<line class="tempo")"); at != std::string::npos;
       at = svg.find(R"(<line class="tempo")", at + 1)) {
    ++marks;
  }
  EXPECT_EQ(marks, 6U);
}

// The performance is built anew for each call, so output that depended on addresses or on hash
// order could show up here. The comparison with docs/roll.svg further down relies on this
// sameness.
TEST(Roll, SamePerformanceSameBytes) {
  const RollOptions options{"song.mml", {}, {}};
  EXPECT_EQ(render_roll(two_channels_of_different_length(), options),
            render_roll(two_channels_of_different_length(), options));
}

TEST(Roll, LongSongsAreNarrowedToStayRenderable) {
  test::TempDir dir;
  Performance performance;
  performance.tempo = TempoMap({{0, 120}});
  ChannelPerformance channel{0, {}, 0};
  // The loop makes 342 notes, the last from tick 1,396,395. At full length it runs 490 ticks past
  // the end set below. Keys climb through two octaves from 60 to 83 and start over.
  for (std::int64_t tick = 0; tick < 1'400'000; tick += 4095) {
    channel.notes.push_back(note(tick, 4095, 4095, 60 + static_cast<int>(tick / 4095 % 24), 127));
  }
  channel.end_tick = performance.end_tick = 1'400'000;
  performance.channels = {channel, {1, {}, 0}};  // and a channel with no notes
  test::write_file(dir / "long.svg", render_roll(performance, {"long", {}, {}}));
  const std::string facts = read_back("svg", dir / "long.svg");
  // Only the size line is compared; the facts go on with a line for each of the hundreds of notes.
  EXPECT_EQ(facts.substr(0, facts.find('\n')), "size 12100 224");
  const test::ProcessResult png =
      test::run_process(RSVG_CONVERT, {"-o", "long.png", "long.svg"}, dir.path());
  EXPECT_EQ(png.status, 0) << png.err;
}

// ---------------------------------------------------------------------------
// kvmtool midi, wav and roll

test::ProcessResult run_kvmtool(const std::vector<std::string>& arguments,
                                const std::filesystem::path& cwd, long limit_kib = 0) {
  // Starts the built program as a process of its own, so files, exit status and memory limit are
  // the real ones. The usage tests below call tool::run_kvmtool in this process instead.
  return test::run_process(KVMTOOL_EXECUTABLE, arguments, cwd, limit_kib);
}

std::string example_source() {
  return test::read_file(std::filesystem::path(KVMC_EXAMPLES_DIR) / "little-waltz.mml");
}

// The lines of `text` that begin with `prefix`.
std::vector<std::string> lines_starting(const std::string& text, std::string_view prefix) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(prefix)) found.push_back(line);
  }
  return found;
}

TEST(PreviewCommands, ExampleAsMidi) {
  test::TempDir dir;
  test::write_file(dir / "waltz.mml", example_source());
  const test::ProcessResult run = run_kvmtool({"midi", "waltz.mml", "waltz.mid"}, dir.path());
  // ASSERT here, because without the output file the steps that follow would only report the same
  // failure again.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out + run.err, "");
  const std::string facts = read_back("midi", dir / "waltz.mid");
  // Twelve bars of three quarters at T132: 1728 ticks, 16.364 s.
  EXPECT_TRUE(
      facts.starts_with("format 1 division 48 tracks 5 seconds 16.364\n"
                        "0 name tempo\n"
                        "0 tempo 0 454545\n"
                        "0 end 1728\n"
                        "1 name channel 0\n"
                        "1 program 0 channel 1 81\n"
                        // e. f8 g | a2 at V14 (velocity 89) and Q6 (6/8 sounds)
                        "1 note 0 key 76 length 54 velocity 89 channel 1\n"
                        "1 note 72 key 77 length 18 velocity 89 channel 1\n"
                        "1 note 96 key 79 length 36 velocity 89 channel 1\n"
                        "1 note 144 key 81 length 72 velocity 89 channel 1\n"))
      << facts;
  // r g g at V9 and Q4; the bass's c2. at V12 and Q7.
  const auto notes_of = [&](std::string_view track) {
    // The blank after the track number and the one after "note" are part of the prefix, so track 1
    // does not also pick up the lines of a track 11.
    return lines_starting(facts, std::string(track) + " note ");
  };
  // V9 is round(127 x 9 / 20) = 57, and Q4 lets 4/8 of 48 ticks sound, 24. In the bass V12 gives
  // 76, and Q7 leaves 7/8 of 144 ticks, 126.
  EXPECT_EQ(notes_of("2").at(0), "2 note 48 key 67 length 24 velocity 57 channel 2");
  EXPECT_EQ(notes_of("3").at(0), "3 note 48 key 64 length 24 velocity 57 channel 3");
  EXPECT_EQ(notes_of("4").at(0), "4 note 0 key 48 length 126 velocity 76 channel 4");
  // As many notes as the check counts, and every channel ends at tick 1728.
  const AnnotatedSource report = annotate_source(test::as_bytes(example_source()));
  // The summary is optional and is dereferenced just below, so the test has to stop here if there
  // is none.
  ASSERT_TRUE(report.summary);
  for (const ChannelSummary& channel : report.summary->channels) {
    // Track 0 holds the tempo, so channel n is on track n + 1. That holds because the example uses
    // channels 0 to 3 without a gap; the seeds test counts tracks by position instead.
    const std::string track = std::to_string(channel.channel + 1);
    EXPECT_EQ(notes_of(track).size(), channel.notes) << "channel " << channel.channel;
    EXPECT_EQ(lines_starting(facts, track + " end "),
              std::vector<std::string>{track + " end 1728"});
  }
}

TEST(PreviewCommands, ExampleAsWav) {
  test::TempDir dir;
  test::write_file(dir / "waltz.mml", example_source());
  const test::ProcessResult run = run_kvmtool({"wav", "waltz.mml", "waltz.wav"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string stat = sox_stat(dir / "waltz.wav", {});
  // 1728 ticks at T132 are 16.3636 s: 721636.4 samples, within one sample per note.
  const AnnotatedSource report = annotate_source(test::as_bytes(example_source()));
  std::size_t notes = 0;
  for (const ChannelSummary& channel : report.summary->channels) notes += channel.notes;
  EXPECT_NEAR(stat_value(stat, "Samples read:"), 721636.4, static_cast<double>(notes));
  EXPECT_LT(stat_value(stat, "Maximum amplitude:"), 1.0);
  // The option stands between the two file names on purpose of the call's form: options are
  // accepted after an operand as well as before it.
  ASSERT_EQ(run_kvmtool({"wav", "waltz.mml", "--rate", "8000", "low.wav"}, dir.path()).status, 0);
  const std::string low = sox_stat(dir / "low.wav", {});
  EXPECT_NEAR(stat_value(low, "Length (seconds):"), 16.3636, 0.001);
  EXPECT_NEAR(stat_value(low, "Samples read:"), 130909.1, static_cast<double>(notes));
}

// The same measures through the whole road: MML, the performance, kvmtool wav.
TEST(PreviewCommands, A4At440HertzAndFourVoicesBelowFullScale) {
  test::TempDir dir;
  test::write_file(dir / "a4.mml", "#0 t120 o4 a\n");
  test::write_file(dir / "four.mml", "#0 v20 o4 a1\n#1 v20 o4 a1\n#2 v20 o4 a1\n#3 v20 o4 a1\n");
  // Declared as std::string because the list holds plain character pointers, to which ".mml" could
  // not be added.
  for (const std::string name : {"a4", "four"}) {
    const test::ProcessResult run = run_kvmtool({"wav", name + ".mml", name + ".wav"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
  }
  const std::string a4 = sox_stat(dir / "a4.wav", {}, true);
  EXPECT_EQ(stat_value(a4, "Samples read:"), 22050);  // a quarter at T120
  EXPECT_NEAR(strongest_frequency(a4), 440.0, 44100.0 / 4096);
  const double peak = stat_value(sox_stat(dir / "four.wav", {}), "Maximum amplitude:");
  EXPECT_LT(peak, 1.0);
  EXPECT_GT(peak, 0.9);
}

TEST(PreviewCommands, ExampleAsRollIsTheOneInTheDocs) {
  test::TempDir dir;
  test::write_file(dir / "little-waltz.mml", example_source());
  const test::ProcessResult run = run_kvmtool({"roll", "little-waltz.mml", "roll.svg"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string facts = read_back("svg", dir / "roll.svg");
  const AnnotatedSource report = annotate_source(test::as_bytes(example_source()));
  std::size_t notes = 0;
  for (const ChannelSummary& channel : report.summary->channels) notes += channel.notes;
  EXPECT_EQ(lines_starting(facts, "notes "),
            std::vector<std::string>{"notes " + std::to_string(notes)});
  // Each note's tooltip names its line and column: "e." of the melody's first line.
  EXPECT_EQ(lines_starting(facts, "note ").at(0), "note E5 4. (72 ticks) at 15:4");
  // The starting T120 is not listed: the example sets T132 at tick 0, and only the last tempo at a
  // tick counts.
  EXPECT_EQ(lines_starting(facts, "tempo "), std::vector<std::string>{"tempo T132"});
  const test::ProcessResult png =
      test::run_process(RSVG_CONVERT, {"-o", "roll.png", "roll.svg"}, dir.path());
  EXPECT_EQ(png.status, 0) << png.err;
  // Regenerate with: kvmtool roll examples/little-waltz.mml docs/roll.svg
  EXPECT_EQ(test::read_file(dir / "roll.svg"),
            test::read_file(std::filesystem::path(KVMC_SOURCE_DIR) / "docs/roll.svg"));
}

// Every song file kvmc writes for the fuzz seeds, through all three.
TEST(PreviewCommands, EverySeedsSongFile) {
  test::TempDir dir;
  std::size_t songs = 0;
  // Directory order is unspecified, so each seed is handled by itself under its own stem. Two
  // seeds with the same stem would collide, since copy_file throws when its target exists.
  for (const auto& entry : std::filesystem::directory_iterator(KVMC_FUZZ_DIR "/seeds")) {
    const std::string name = entry.path().stem().string();
    SCOPED_TRACE(name);
    // kvmc takes an argument beginning with "/" for a switch: the seed is copied beside.
    std::filesystem::copy_file(entry.path(), dir / (name + ".mml"));
    if (test::run_kvmc_process({name + ".mml", name + ".bin"}, dir.path()).status != 0) {
      continue;  // a seed with an error writes no song file
    }
    ++songs;
    const std::string song = test::read_file(dir / (name + ".bin"));
    const Performance performance = perform(test::as_bytes(song));
    std::size_t notes = 0;
    // The expected count comes from the song's summary and not from perform(), so the two ways of
    // reading the bytes check each other.
    for (const ChannelSummary& channel : summarize_song(test::as_bytes(song)).channels) {
      notes += channel.notes;
    }
    for (const std::string command : {"midi", "wav", "roll"}) {
      // "--" ends the options, so a seed whose name begins with a dash is still taken as a file.
      // The output's extension is the command's own name, hence .midi and .roll below.
      std::vector<std::string> arguments = {command, "--", name + ".bin", name + "." + command};
      // Inserted right after the command, ahead of "--"; appended at the end it would be read as a
      // third file name.
      if (command == "wav") arguments.insert(arguments.begin() + 1, "--rate=22050");
      const test::ProcessResult run = run_kvmtool(arguments, dir.path());
      ASSERT_EQ(run.status, 0) << command << ": " << run.err;
    }
    // mido hears every note that sounds, where the performance has it.
    std::vector<std::string> audible;
    std::size_t performed_notes = 0;
    for (std::size_t track = 1; track <= performance.channels.size(); ++track) {
      // The track is the channel's position plus one, while the MIDI channel is its number plus
      // one. With channels 0 and 2 in use, channel 2 is on track 2 and MIDI channel 3.
      const ChannelPerformance& channel = performance.channels[track - 1];
      performed_notes += channel.notes.size();
      for (const SoundingNote& n : channel.notes) {
        if (n.sounding == 0 || n.velocity == 0) continue;
        audible.push_back(std::to_string(track) + " note " + std::to_string(n.tick) + " key " +
                          std::to_string(n.key) + " length " + std::to_string(n.sounding) +
                          " velocity " + std::to_string(n.velocity) + " channel " +
                          std::to_string(channel.channel + 1));
      }
    }
    EXPECT_EQ(performed_notes, notes);
    const std::string midi = read_back("midi", dir / (name + ".midi"));
    // Collected track by track, as `audible` was, because the vectors are compared in order.
    std::vector<std::string> heard;
    for (std::size_t track = 1; track <= performance.channels.size(); ++track) {
      const auto lines = lines_starting(midi, std::to_string(track) + " note ");
      heard.insert(heard.end(), lines.begin(), lines.end());
    }
    EXPECT_EQ(heard, audible);
    const std::string stat = sox_stat(dir / (name + ".wav"), {});
    EXPECT_NEAR(stat_value(stat, "Samples read:"),
                performance.seconds_at(performance.end_tick) * 22050,
                static_cast<double>(notes) + 1);
    EXPECT_LT(stat_value(stat, "Maximum amplitude:"), 1.0);
    // The roll draws silent notes too, so its count is that of the whole song and not the size of
    // `audible`.
    EXPECT_EQ(lines_starting(read_back("svg", dir / (name + ".roll")), "notes "),
              std::vector<std::string>{"notes " + std::to_string(notes)});
    const test::ProcessResult png =
        test::run_process(RSVG_CONVERT, {"-o", name + ".png", name + ".roll"}, dir.path());
    EXPECT_EQ(png.status, 0) << png.err;
  }
  // Guards the loop itself: with an empty directory, or a kvmc that refused each seed, it would
  // otherwise pass without checking anything.
  EXPECT_GT(songs, 5u);
}

// The slow tempos are written, and said on standard error; the file is made.
TEST(PreviewCommands, MidiWarnsOfTemposItCannotHold) {
  test::TempDir dir;
  test::write_file(dir / "slow.mml", "#0 t1 c t2 c t120 c t1 c\n");
  const test::ProcessResult run = run_kvmtool({"midi", "slow.mml", "slow.mid"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "kvmtool: slow.mml: warning: tempo 1 is slower than a MIDI file can hold: written as "
            "the slowest, 3.58\n"
            "kvmtool: slow.mml: warning: tempo 2 is slower than a MIDI file can hold: written as "
            "the slowest, 3.58\n");
  const std::string facts = read_back("midi", dir / "slow.mid");
  EXPECT_EQ(lines_starting(facts, "0 tempo "),
            (std::vector<std::string>{"0 tempo 0 16777215", "0 tempo 48 16777215",
                                      "0 tempo 96 500000", "0 tempo 144 16777215"}));
}

// Each failure: its message and status 1, and the output as it was, with no
// partial file beside it.
TEST(PreviewCommands, BadInputLeavesTheOutputAlone) {
  test::TempDir dir;
  test::write_file(dir / "waltz.mml", example_source());
  test::write_file(dir / "error.mml", "#0 c0\n");
  test::write_file(dir / "binary.dat", std::string_view("a\0b", 3));
  test::write_file(dir / "long.mml", "#0 t1 c1 c1 c1 c1 c1 c1 c1 c1 c1 c1 c1 c1 c1 c1 c1 c1\n");
  ASSERT_EQ(test::run_kvmc_process({"waltz.mml", "waltz.bin"}, dir.path()).status, 0);
  test::write_file(dir / "broken.bin", test::read_file(dir / "waltz.bin").substr(0, 100));
  std::filesystem::create_directory(dir / "folder");
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"midi", "missing.mml", "out"},
       "kvmtool: cannot open 'missing.mml': No such file or directory\n"},
      {{"midi", "waltz.mml", "no/such/out"},
       "kvmtool: cannot create 'no/such/out': No such file or directory\n"},
      {{"roll", "waltz.mml", "folder"},
       "kvmtool: the output 'folder' is a folder: nothing is written\n"},
      {{"wav", "error.mml", "out"},
       "error.mml:1:4: error: Can't use length 0\n#0 c0\n   ^~\n"
       "error.mml:1:4: note: c0 has the length number 0: a length n is 192/n ticks, so n begins "
       "at 1 (%0 is zero ticks)\n"},
      {{"roll", "broken.bin", "out"},
       "kvmtool: broken.bin: offset 0x64: the file's length is not 16 x file_paragraphs\n"},
      {{"midi", "binary.dat", "out"},
       "kvmtool: binary.dat: offset 0x0: not a song file (no \"ZTKV\" magic) and not an MML "
       "source\n"},
      // Sixteen whole notes at T1 last 3840 s: 1.5 GB at 192000 Hz, refused before it is allocated.
      {{"wav", "--rate", "192000", "long.mml", "out"},
       "kvmtool: long.mml: the song lasts 3840 seconds; wav renders at most 3600 seconds (one "
       "hour)\n"},
  };
  constexpr long LIMIT_KIB = 256 * 1024;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front() + " " + c.arguments[c.arguments.size() - 2]);
    test::write_file(dir / "out", "old");
    const test::ProcessResult run =
        run_kvmtool(c.arguments, dir.path(), test::SANITIZED ? 0 : LIMIT_KIB);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(test::read_file(dir / "out"), "old");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      EXPECT_EQ(entry.path().string().find("partial"), std::string::npos) << entry.path();
    }
  }
}

// The example is a waltz: in 3/4 its roll has 12 numbered bars, in 4/4 9.
TEST(PreviewCommands, RollBarsFollowTheMeter) {
  test::TempDir dir;
  test::write_file(dir / "little-waltz.mml", example_source());
  for (const auto& [meter, bars] : std::vector<std::pair<std::string, std::string>>{
           {"3/4", "12"}, {"4/4", "9"}, {"6/8", "12"}}) {
    SCOPED_TRACE(meter);
    const test::ProcessResult run =
        run_kvmtool({"roll", "--meter", meter, "little-waltz.mml", "roll.svg"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string svg = test::read_file(dir / "roll.svg");
    std::vector<std::string> numbers;
    const std::string mark = "class=\"num\"";
    // Finds each label by its class attribute, skips to the ">" that closes the opening tag and
    // takes the text up to the next "<". The search resumes one character on, or it would find the
    // same mark forever.
    for (std::size_t at = svg.find(mark); at != std::string::npos; at = svg.find(mark, at + 1)) {
      const std::size_t from = svg.find('>', at) + 1;
      numbers.push_back(svg.substr(from, svg.find('<', from) - from));
    }
    // back() on an empty vector is undefined, so the test must stop here if the roll has no
    // labels.
    ASSERT_FALSE(numbers.empty());
    // 1728 ticks divide into 12 bars of 144 in 3/4, 9 of 192 in 4/4, and 12 in 6/8, where six
    // eighths of 24 are again 144. Count and last label together show that no bar is missing or
    // labelled twice.
    EXPECT_EQ(numbers.size(), std::stoul(bars));
    EXPECT_EQ(numbers.back(), bars);
  }
}

TEST(PreviewCommands, UsageMistakes) {
  struct Case {
    std::vector<const char*> arguments;
    std::string err;
  };
  const std::string wav_usage =
      "usage: kvmtool wav [--rate N] [--force] <song_file|mml_file> <out.wav>\n";
  // Files "a" and "b" are mere names: the usage message must come before any attempt to open them.
  // 7999 and 192001 lie just outside the range, and "44100Hz" shows that a number with trailing
  // text is refused, not cut.
  const std::vector<Case> cases = {
      {{"wav", "--rate", "7999", "a", "b"},
       "kvmtool: --rate takes 8000 to 192000 samples per second, not '7999'\n" + wav_usage},
      {{"wav", "--rate=192001", "a", "b"},
       "kvmtool: --rate takes 8000 to 192000 samples per second, not '192001'\n" + wav_usage},
      {{"wav", "a", "--rate", "44100Hz", "b"},
       "kvmtool: --rate takes 8000 to 192000 samples per second, not '44100Hz'\n" + wav_usage},
      {{"wav", "a", "b", "--rate"}, "kvmtool: --rate needs a number\n" + wav_usage},
      {{"wav", "a", "b", "-x"}, "kvmtool: unknown option '-x'\n" + wav_usage},
      {{"midi", "--rate", "8000", "a", "b"},
       "kvmtool: unknown option '--rate'\nusage: kvmtool midi [--force] <song_file|mml_file> "
       "<out.mid>\n"},
      {{"roll", "a"},
       "kvmtool: give an input file and an output file\n"
       "usage: kvmtool roll [--meter N/D] [--force] <song_file|mml_file> <out.svg>\n"},
      {{"roll", "a", "b", "--meter"},
       "kvmtool: --meter needs N/D\nusage: kvmtool roll [--meter N/D] [--force] "
       "<song_file|mml_file> "
       "<out.svg>\n"},
      {{"wav", "--meter", "3/4", "a", "b"}, "kvmtool: unknown option '--meter'\n" + wav_usage},
      {{"midi", "a", "b", "c"},
       "kvmtool: give an input file and an output file\n"
       "usage: kvmtool midi [--force] <song_file|mml_file> <out.mid>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    StringOut out;
    StringOut err;
    // Status 2 marks a wrong command line, apart from the 1 of a run that failed on its input or
    // output.
    EXPECT_EQ(tool::run_kvmtool(c.arguments, out, err), 2);
    EXPECT_EQ(err.str(), c.err);
    EXPECT_EQ(out.str(), "");
  }
}

TEST(PreviewCommands, HelpTellsThePreviewsConventions) {
  StringOut out;
  StringOut err;
  ASSERT_EQ(tool::run_kvmtool(std::vector<const char*>{"--help"}, out, err), 0);
  // Only a passage is looked for, so the rest of the help can change freely. It is expected on
  // standard output with status 0, unlike the usage messages, which go to standard error.
  EXPECT_NE(out.str().find("kvmtool wav [--rate N] [--force] <song_file|mml_file> <out.wav>\n"),
            std::string::npos);
  EXPECT_NE(out.str().find("How midi, wav and roll play a song:\n"), std::string::npos);
}

}  // namespace
}  // namespace kvmc::preview

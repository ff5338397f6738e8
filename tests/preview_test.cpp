// The preview's three forms of a performance, each read back by an
// independent reader from the system's packages: MIDI by python3-mido, WAV
// by sox, the piano roll by Python's XML parser and rsvg-convert.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "preview/midi.hpp"
#include "preview/roll.hpp"
#include "preview/tempo_changes.hpp"
#include "preview/wav.hpp"
#include "test_support.hpp"

namespace kvmc::preview {
namespace {

using test::hex;

constexpr const char* SYSTEM_PYTHON = "/usr/bin/python3";  // the one python3-mido is installed for
constexpr const char* SOX = "/usr/bin/sox";
constexpr const char* RSVG_CONVERT = "/usr/bin/rsvg-convert";
const std::string READER = std::string(KVMC_TESTS_DIR) + "/preview_reader.py";

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// What preview_reader.py prints for `file`; a failed read fails the test.
std::string read_back(std::string_view kind, const std::filesystem::path& file) {
  const test::ProcessResult result = test::run_process(
      SYSTEM_PYTHON, {READER, std::string(kind), file.string()}, file.parent_path());
  EXPECT_EQ(result.status, 0) << result.err;
  return result.out;
}

// sox's statistics of `file` (with `effects` first, such as a trim), from its standard error.
std::string sox_stat(const std::filesystem::path& file, const std::vector<std::string>& effects,
                     bool frequencies = false) {
  std::vector<std::string> arguments = {file.string(), "-n"};
  arguments.insert(arguments.end(), effects.begin(), effects.end());
  arguments.push_back("stat");
  if (frequencies) arguments.push_back("-freq");
  const test::ProcessResult result = test::run_process(SOX, arguments, file.parent_path());
  EXPECT_EQ(result.status, 0) << result.err;
  return result.err;
}

// The number behind `label` in sox's statistics.
double stat_value(const std::string& stat, std::string_view label) {
  const std::size_t at = stat.find(label);
  if (at == std::string::npos) {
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
  double best_magnitude = -1;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    double frequency = 0;
    double magnitude = 0;
    if (!(fields >> frequency >> magnitude) || !fields.eof()) continue;  // a statistics line
    if (magnitude > best_magnitude) best_magnitude = magnitude, best_frequency = frequency;
  }
  return best_frequency;
}

SoundingNote note(std::int64_t tick, std::int64_t ticks, std::int64_t sounding, int key,
                  int velocity, std::size_t offset = 0) {
  return {tick, ticks, sounding, key, velocity, offset};
}

// One note of o4 a (440 Hz) on each of `channels` channels, a whole note at T120: two seconds.
Performance a4_on(std::size_t channels, int velocity) {
  Performance performance;
  performance.tempo = {{0, 120}};
  for (std::size_t channel = 0; channel < channels; ++channel) {
    performance.channels.push_back({channel, {note(0, 192, 192, 69, velocity)}, 192});
  }
  performance.end_tick = 192;
  return performance;
}

TEST(TempoChanges, OnlyChangesThatChangeTheTempo) {
  struct Case {
    std::vector<TempoChange> tempo;
    std::vector<std::pair<std::int64_t, int>> changes;
  };
  const Case cases[] = {
      {{{0, 120}}, {{0, 120}}},
      {{{0, 120}, {0, 132}}, {{0, 132}}},                         // the last at a tick
      {{{0, 132}, {96, 132}, {192, 90}}, {{0, 132}, {192, 90}}},  // a repeat changes nothing
      {{{0, 120}, {96, 60}, {96, 120}, {192, 90}}, {{0, 120}, {192, 90}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::int64_t, int>> changes;
    for (const TempoChange& change : tempo_changes(c.tempo)) {
      changes.emplace_back(change.tick, change.quarters_per_minute);
    }
    EXPECT_EQ(changes, c.changes);
  }
}

// ---------------------------------------------------------------------------
// MIDI

TEST(Midi, TempoAsMicrosecondsPerQuarter) {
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

TEST(Midi, SmallestFileByteForByte) {
  Performance performance;
  performance.tempo = {{0, 120}};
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
  performance.tempo = {{0, 120}, {96, 60}, {20000, 120}, {20000, 300}};
  performance.channels = {
      {0,
       {note(0, 48, 42, 76, 89), note(48, 48, 48, 77, 89), note(96, 4095, 4095, 60, 127),
        note(4191, 48, 48, 62, 0),  // velocity 0: sounds nothing, no MIDI event
        note(4239, 8, 0, 64, 127),  // Q shortened it to nothing
        note(20000, 96, 12, 26, 1)},
       20096},
      {2, {note(0, 192, 192, 119, 127)}, 192},
  };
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
  Performance performance;
  performance.tempo = {{0, 120}};
  EXPECT_EQ(hex(render_wav(performance, 44100)),
            "52 49 46 46 24 00 00 00 57 41 56 45 "  // RIFF, 36 bytes follow, WAVE
            "66 6D 74 20 10 00 00 00 01 00 01 00 "  // fmt, 16 bytes: PCM, mono
            "44 AC 00 00 88 58 01 00 02 00 10 00 "  // 44100 Hz, 88200 bytes/s, 2, 16 bits
            "64 61 74 61 00 00 00 00");             // data, no samples
}

TEST(Wav, A4IsAt440HertzBySox) {
  test::TempDir dir;
  test::write_file(dir / "a4.wav", as_text(render_wav(a4_on(1, 127), 44100)));
  const std::string stat = sox_stat(dir / "a4.wav", {}, true);
  EXPECT_EQ(stat_value(stat, "Samples read:"), 88200);
  // sox's spectrum has 4096 bins over 44100 Hz: 10.77 Hz each.
  EXPECT_NEAR(strongest_frequency(stat), 440.0, 44100.0 / 4096);
}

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
  performance.tempo = {{0, 120}, {96, 60}};
  // 96 ticks at T120, then T60: the note sounds from 1 s to 2 s of 3.
  performance.channels = {{0, {note(96, 96, 48, 69, 127)}, 192},
                          {1, {note(0, 96, 96, 81, 0)}, 96}};  // velocity 0: silence
  performance.end_tick = 192;
  test::write_file(dir / "song.wav", as_text(render_wav(performance, 44100)));
  const auto peak_in = [&](const std::string& from, const std::string& length) {
    return stat_value(sox_stat(dir / "song.wav", {"trim", from, length}), "Maximum amplitude:");
  };
  EXPECT_EQ(stat_value(sox_stat(dir / "song.wav", {}), "Samples read:"), 132300);
  EXPECT_EQ(peak_in("0", "0.999"), 0.0);
  EXPECT_GT(peak_in("1.01", "0.09"), 0.2);
  EXPECT_GT(peak_in("1.9", "0.09"), 0.2);
  EXPECT_EQ(peak_in("2.001", "0.999"), 0.0);
}

TEST(Wav, NotesRampUpAndDownWithoutAClick) {
  const std::vector<std::uint8_t> file = render_wav(a4_on(1, 127), 44100);
  const auto sample = [&](std::size_t index) {
    const std::size_t at = 44 + 2 * index;
    return static_cast<std::int16_t>(file[at] | file[at + 1] << 8);
  };
  const std::size_t ramp = 176;  // 4 ms at 44100 Hz
  const std::size_t last = 88199;
  EXPECT_EQ(sample(0), 0);
  EXPECT_LE(std::abs(sample(1)), 8000 / ramp + 1);
  EXPECT_EQ(std::abs(sample(ramp)), 8000);
  EXPECT_EQ(std::abs(sample(last - ramp)), 8000);
  EXPECT_LE(std::abs(sample(last)), 8000 / ramp + 1);
}

TEST(Wav, AtMostOneHour) {
  Performance performance;
  performance.tempo = {{0, 1}};  // a tick lasts 1.25 s
  performance.end_tick = 2880;   // one hour exactly
  EXPECT_EQ(wav_samples(performance, 8000), 3600 * 8000);
  EXPECT_EQ(render_wav(performance, 8000).size(), 44 + 2 * 3600 * 8000);
  performance.end_tick = 2881;
  EXPECT_GT(wav_samples(performance, 8000), longest_wav_samples(8000));
  EXPECT_THROW(render_wav(performance, 8000), std::length_error);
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
      {note(0, 1, 1, 70, 127), std::nullopt, "A#4 192 (1 ticks)"},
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
    SCOPED_TRACE(hex(test::as_bytes(c.text)));
    EXPECT_EQ(xml_text(c.text), c.escaped);
  }
}

Performance two_channels_of_different_length() {
  Performance performance;
  performance.tempo = {{0, 120}, {0, 132}, {192, 90}};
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
                   render_roll(two_channels_of_different_length(), {title, origin_of}));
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
  EXPECT_EQ(test::read_file(dir / "roll.png").substr(0, 8), "\x89PNG\r\n\x1A\n");
}

TEST(Roll, SamePerformanceSameBytes) {
  const RollOptions options{"song.mml", {}};
  EXPECT_EQ(render_roll(two_channels_of_different_length(), options),
            render_roll(two_channels_of_different_length(), options));
}

TEST(Roll, LongSongsAreNarrowedToStayRenderable) {
  test::TempDir dir;
  Performance performance;
  performance.tempo = {{0, 120}};
  ChannelPerformance channel{0, {}, 0};
  for (std::int64_t tick = 0; tick < 1'400'000; tick += 4095) {
    channel.notes.push_back(note(tick, 4095, 4095, 60 + static_cast<int>(tick / 4095 % 24), 127));
  }
  channel.end_tick = performance.end_tick = 1'400'000;
  performance.channels = {channel, {1, {}, 0}};  // and a channel with no notes
  test::write_file(dir / "long.svg", render_roll(performance, {"long", {}}));
  const std::string facts = read_back("svg", dir / "long.svg");
  EXPECT_EQ(facts.substr(0, facts.find('\n')), "size 12100 224");
  const test::ProcessResult png =
      test::run_process(RSVG_CONVERT, {"-o", "long.png", "long.svg"}, dir.path());
  EXPECT_EQ(png.status, 0) << png.err;
}

}  // namespace
}  // namespace kvmc::preview

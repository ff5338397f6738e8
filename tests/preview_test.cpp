// The preview's forms of a performance, each read back by an independent
// reader from the system's packages: MIDI by python3-mido.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "preview/midi.hpp"
#include "preview/tempo_map.hpp"
#include "test_support.hpp"

namespace kvmc::preview {
namespace {

using test::hex;

constexpr const char* SYSTEM_PYTHON = "/usr/bin/python3";  // the one python3-mido is installed for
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

SoundingNote note(std::int64_t tick, std::int64_t ticks, std::int64_t sounding, int key,
                  int velocity, std::size_t offset = 0) {
  return {tick, ticks, sounding, key, velocity, offset};
}

TEST(TempoMap, SecondsThroughTheChanges) {
  const std::vector<TempoChange> tempo = {{0, 120}, {96, 60}, {96, 30}, {192, 240}};
  const TempoMap map(tempo);
  struct Case {
    std::int64_t tick;
    double seconds;
  };
  // 96 ticks at T120 (1 s), 96 at T30 (4 s), then 48 ticks a quarter of a second.
  const Case cases[] = {{0, 0}, {48, 0.5}, {96, 1}, {120, 2}, {192, 5}, {240, 5.25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tick);
    EXPECT_DOUBLE_EQ(map.seconds_at(c.tick), c.seconds);
  }
  EXPECT_DOUBLE_EQ(TempoMap({}).seconds_at(96), 1.0);  // T120 without any change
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
  performance.tempo = {{0, 120}, {96, 60}, {20000, 300}};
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

}  // namespace
}  // namespace kvmc::preview

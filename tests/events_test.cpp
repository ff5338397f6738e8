// The channel event code read back: every form by its first byte, the
// generator's code event by event, cut-off events, and the length form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compile/compile.hpp"
#include "songfile/events.hpp"
#include "test_support.hpp"

namespace kvmc {
namespace {

using test::hex;
using test::unhex;

// "C0 78 00 T 120, 69 48 note 52 72, FF end": each event's bytes, the form's
// name and what the event holds.
std::string render(std::span<const std::uint8_t> code) {
  std::string text;
  for (const Event& e : decode_events(code)) {
    if (!text.empty()) text += ", ";
    text += hex(code.subspan(e.offset, e.size)) + " " + std::string(event::form_of(e.first).name);
    switch (e.kind) {
      case event::Kind::NOTE: text += " " + std::to_string(e.code); [[fallthrough]];
      case event::Kind::REST:
      case event::Kind::W:
        if (e.length) text += " " + std::to_string(*e.length);
        break;
      case event::Kind::END:
      case event::Kind::UNKNOWN: break;
      default:
        if (!e.cut_off) text += " " + std::to_string(e.operand);
        break;
    }
    if (e.cut_off) text += " cut off";
  }
  return text;
}

// Channel 0's code as the compiler writes it, its end marker included.
std::string channel_0(std::string_view mml) {
  const std::string text = "#0 " + std::string(mml);
  MemorySource source(text);
  const SongModel model = compile_source(source);
  return render(model.score_list.begin()->channels[0]->event_code());
}

TEST(EventCode, ReadsTheGeneratorsCodeByFirstByte) {
  struct Case {
    std::string_view mml;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      {"t120 o5 l8 c d e4.",
       "C0 78 00 T 120, C1 18 L 24, 60 note 48, 64 note 50, 69 48 note 52 72, FF end"},
      {"r r4 w w%0 c4 c",
       "00 rest, 01 30 rest 48, 02 W, 03 00 W 0, 49 30 note 36 48, 48 note 36, FF end"},
      {"c%239 c%240 c%4095 c%4096",
       "49 EF note 36 239, 49 F0 F0 note 36 240, 49 FF FF note 36 4095, 49 F0 00 note 36 0, FF "
       "end"},
      {"T120 Q4 V10 \\300 S-2 V~3",
       "C0 78 00 T 120, C6 Q 4, D5 V 10, E0 2C 01 \\ 300, E2 FE FF S -2, CE V 3, FF end"},
      {"q0 q8 v0 v20 l%0 l%255", "C2 Q 0, CA Q 8, CB V 0, DF V 20, C1 00 L 0, C1 FF L 255, FF end"},
      // As the player reads them: C and C sharp of octave 1 are a rest and a
      // W, C flat of octave 1 with a length ends the channel, B sharp of
      // octave 8 is an L, and Q or V out of range read as other events.
      {"o1 c c+ d- c-4", "00 rest, 02 W, 02 W, FF end, 30 note 24, FF end"},
      {"o8 b b+4", "BE note 95, C1 30 L 48, FF end"},
      {"q61 q-1 c", "FF end, C1 48 L 72, FF end"},
      {"v21 c", "E0 48 FF \\ -184"},
      {"v22 v24 v52", "E1 unknown, E3 unknown, FF end, FF end"},
      {"v21", "E0 FF \\ cut off"},
      {"", "FF end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mml);
    EXPECT_EQ(channel_0(c.mml), c.expected);
  }
}

TEST(EventCode, AnyBytesReadToTheirEnd) {
  struct Case {
    const char* label;
    std::string_view bytes;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      {"every form's first and last byte",
       "00 01 00 02 03 00 04 BF 00 C0 00 80 C1 00 C2 CA CB DF E0 FF 7F E1 E2 01 00 E3 FE FF",
       "00 rest, 01 00 rest 0, 02 W, 03 00 W 0, 04 note 2, BF 00 note 95 0, C0 00 80 T -32768, "
       "C1 00 L 0, C2 Q 0, CA Q 8, CB V 0, DF V 20, E0 FF 7F \\ 32767, E1 unknown, E2 01 00 S 1, "
       "E3 unknown, FE unknown, FF end"},
      {"nothing", "", ""},
      {"a length form that never begins", "FF 49", "FF end, 49 note 36 cut off"},
      {"a two-byte length cut after its first", "49 F3", "49 F3 note 36 cut off"},
      {"an operand cut after its low byte", "48 C0 78", "48 note 36, C0 78 T cut off"},
      {"an operand that never begins", "E2", "E2 S cut off"},
      {"an L without its byte", "C1", "C1 L cut off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(render(unhex(c.bytes)), c.expected);
  }
}

TEST(EventCode, EveryDurationReadsBackWithoutItsBitsAboveBit11) {
  for (int ticks = 0; ticks <= INT16_MAX; ++ticks) {
    const event::LengthForm form = event::encode_length(static_cast<std::int16_t>(ticks));
    std::vector<std::uint8_t> code = {event::note_first_byte(24, true)};
    code.insert(code.end(), form.begin(), form.end());
    const auto events = decode_events(code);
    ASSERT_EQ(events.size(), 1u) << ticks;
    ASSERT_EQ(events[0].size, ticks < 240 ? 2u : 3u) << ticks;
    ASSERT_EQ(events[0].length, ticks % 4096) << ticks;
  }
}

}  // namespace
}  // namespace kvmc

// The channel event code read back: every form by its first byte, the
// generator's code event by event, cut-off events, and the length form; the
// player's time over it: each event's tick, length and state, and seconds;
// the tools' words for it, read back through the compiler where it reads them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "compile/compile.hpp"
#include "songfile/decoder.hpp"
#include "songfile/events.hpp"
#include "songfile/timeline.hpp"
#include "songfile/words.hpp"
#include "source/reader.hpp"
#include "source/song_model.hpp"
#include "support/error.hpp"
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
std::vector<std::uint8_t> compile_song_channel_0(std::string_view mml) {
  const std::string text = "#0 " + std::string(mml);
  MemorySource source(text);
  const SongModel model = compile_source(source);
  const auto code = model.score_list.begin()->channels[0]->event_code();
  return {code.begin(), code.end()};
}

std::string channel_0(std::string_view mml) {
  return render(compile_song_channel_0(mml));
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

// Every event, its size and whether it is cut off, from its bytes alone; and
// as many counted as decoded.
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
    EXPECT_EQ(count_events(unhex(c.bytes)), decode_events(unhex(c.bytes)).size());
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

// "0+48 note | 48+0 T t90": each event's tick, length and kind as the walk
// gives them, then the state the last played event leaves and the end tick;
// an event the player never reads shows as "unplayed".
std::string walked(std::span<const std::uint8_t> code) {
  const ChannelTimeline timeline = walk_channel(0, code);
  std::string text;
  for (std::size_t k = 0; k < timeline.events.size(); ++k) {
    const TimedEvent& timed = timeline.events[k];
    if (!text.empty()) text += " | ";
    if (k >= timeline.played) {
      text += "unplayed";
      continue;
    }
    text += std::to_string(timed.tick) + "+" + std::to_string(timed.ticks) + " " +
            std::string(event::form_of(timed.event.first).name);
  }
  const PlayerState last =
      timeline.played == 0 ? PlayerState{} : timeline.events[timeline.played - 1].after;
  return text + " ; t" + std::to_string(last.tempo) + " v" + std::to_string(last.volume) + " q" +
         std::to_string(last.quantize) + " l" + std::to_string(last.default_length) + " end " +
         std::to_string(timeline.end_tick);
}

std::string walked_mml(std::string_view mml) {
  return walked(compile_song_channel_0(mml));
}

TEST(Timeline, EachEventAtItsTickWithTheStateItLeaves) {
  struct Case {
    std::string_view mml;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      {"", "0+0 end ; t120 v20 q8 l48 end 0"},
      {"c r4 w8", "0+48 note | 48+48 rest | 96+24 W | 120+0 end ; t120 v20 q8 l48 end 120"},
      {"l8 c l%0 c c%7",
       "0+0 L | 0+24 note | 24+0 L | 24+0 note | 24+7 note | 31+0 end ; "
       "t120 v20 q8 l0 end 31"},
      // A length form holds up to 4095 ticks; 4096 wraps to 0, as the player reads it.
      {"c%4095 c%4096 c",
       "0+4095 note | 4095+0 note | 4095+48 note | 4143+0 end ; "
       "t120 v20 q8 l48 end 4143"},
      // T 0 and below leave the tempo; V, Q and S are state or nothing.
      {"t90 t0 t-3 v7 q3 s5 c",
       "0+0 T | 0+0 T | 0+0 T | 0+0 V | 0+0 Q | 0+0 S | 0+48 note | "
       "48+0 end ; t90 v7 q3 l48 end 48"},
      // The player stops at the first end marker, whatever wrote it.
      {"c q61 c", "0+48 note | 48+0 end | unplayed | unplayed ; t120 v20 q8 l48 end 48"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mml);
    EXPECT_EQ(walked_mml(c.mml), c.expected);
  }
  // An event cut off by the end of the code is not read, nor anything behind it.
  EXPECT_EQ(walked(unhex("48 C0 78")), "0+48 note | unplayed ; t120 v20 q8 l48 end 48");
  EXPECT_EQ(walked(unhex("E0 48")), "unplayed ; t120 v20 q8 l48 end 0");
}

TEST(Timeline, EventAtFindsTheEventHoldingAByte) {
  const ChannelTimeline timeline = walk_channel(0, unhex("C0 78 00 49 30 FF"));
  for (const auto& [offset, expected] :
       std::vector<std::pair<std::size_t, int>>{{0, 0}, {2, 0}, {3, 3}, {4, 3}, {5, 5}, {6, -1}}) {
    const TimedEvent* found = timeline.event_at(offset);
    EXPECT_EQ(found == nullptr ? -1 : static_cast<int>(found->event.offset), expected) << offset;
  }
}

TEST(Timeline, SecondsThroughTheTempoChanges) {
  // Given in any order; at one tick the last given wins.
  const TempoMap map({{96, 60}, {0, 132}, {0, 240}, {144, 30}, {96, 90}});
  std::vector<std::pair<std::int64_t, int>> changes;
  for (const TempoChange& change : map.changes()) {
    changes.emplace_back(change.tick, change.quarters_per_minute);
  }
  EXPECT_EQ(changes, (std::vector<std::pair<std::int64_t, int>>{{0, 240}, {96, 90}, {144, 30}}));
  EXPECT_DOUBLE_EQ(map.seconds_at(0), 0.0);
  EXPECT_DOUBLE_EQ(map.seconds_at(48), 0.25);            // a quarter at 240
  EXPECT_DOUBLE_EQ(map.seconds_at(96), 0.5);             // the change's own tick
  EXPECT_DOUBLE_EQ(map.seconds_at(144), 0.5 + 2.0 / 3);  // a quarter at 90
  EXPECT_DOUBLE_EQ(map.seconds_at(192), 0.5 + 2.0 / 3 + 2.0);
  EXPECT_DOUBLE_EQ(TempoMap().seconds_at(96), 1.0);
  EXPECT_DOUBLE_EQ(TempoMap().seconds_at(-48), -0.5);
}

TEST(Timeline, TheChangesHeardAreThoseThatChangeTheTempo) {
  struct Case {
    std::vector<TempoChange> tempo;
    std::vector<std::pair<std::int64_t, int>> changes;
  };
  const Case cases[] = {
      {{}, {{0, 120}}},
      {{{96, 120}}, {{0, 120}}},
      {{{0, 120}, {0, 132}}, {{0, 132}}},                         // the last at a tick
      {{{0, 132}, {96, 132}, {192, 90}}, {{0, 132}, {192, 90}}},  // a repeat changes nothing
      {{{0, 120}, {96, 60}, {96, 120}, {192, 90}}, {{0, 120}, {192, 90}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::int64_t, int>> changes;
    for (const TempoChange& change : TempoMap(c.tempo).heard()) {
      changes.emplace_back(change.tick, change.quarters_per_minute);
    }
    EXPECT_EQ(changes, c.changes);
  }
}

TEST(Timeline, TheSongsTempoIsEveryChannelsAndTheHighestChannelWinsATick) {
  const auto song = compile_song("#0 t60 c t200\n#1 r t90 c\n#2 t150 c");
  const Decoded<SongLayout> layout = decode_song_file(song);
  ASSERT_TRUE(layout);
  const SongTimeline timeline = walk_song(*layout);
  std::vector<std::pair<std::int64_t, int>> changes;
  for (const TempoChange& change : timeline.tempo.changes()) {
    changes.emplace_back(change.tick, change.quarters_per_minute);
  }
  EXPECT_EQ(changes, (std::vector<std::pair<std::int64_t, int>>{{0, 150}, {48, 90}}));
  EXPECT_EQ(timeline.channels.size(), 3u);
  EXPECT_EQ(timeline.end_tick, 96);
}

// The first event the compiler writes for channel text, or none when it refuses it.
std::optional<Event> first_event_of(const std::string& text) {
  try {
    const std::string line = "#0 " + text + "\n";
    MemorySource source(line);
    const SongModel model = compile_source(source);
    return decode_event(model.score_list.begin()->channels[0]->event_code(), 0);
  } catch (const FatalError&) {
    return std::nullopt;
  }
}

TEST(Words, LengthSpellingsAreTheShortestTheCompilerReadsBack) {
  // Every length a note can hold its own ticks with, whatever the default
  // length, of five characters at most: a number with dots, or "%" ticks.
  std::vector<std::size_t> shortest(event::LONGEST_LENGTH + 1, SIZE_MAX);
  const auto offer = [&](const std::string& spelling) {
    const std::optional<Event> read = first_event_of("c" + spelling);
    if (read && read->length) {
      std::size_t& best = shortest[*read->length];
      best = std::min(best, spelling.size());
    }
  };
  for (int number = 1; number <= 999; ++number) {
    for (std::size_t dots = 0; std::to_string(number).size() + dots <= 5; ++dots) {
      offer(std::to_string(number) + std::string(dots, '.'));
    }
  }
  for (int ticks = 0; ticks <= 9999; ++ticks) offer("%" + std::to_string(ticks));
  for (std::int64_t ticks = 0; ticks <= event::LONGEST_LENGTH; ++ticks) {
    const std::string_view spelling = words::length_spelling(ticks);
    const std::optional<Event> read = first_event_of("c" + std::string(spelling));
    ASSERT_TRUE(read && read->length) << ticks;
    EXPECT_EQ(*read->length, ticks) << spelling;
    EXPECT_EQ(spelling.size(), shortest[static_cast<std::size_t>(ticks)]) << spelling;
  }
  // Of the shortest, a note value that divides a whole note wins with its
  // dots, then "%" ticks, then other note values.
  const struct {
    std::int64_t ticks;
    const char* spelling;
  } cases[] = {{48, "4"},    {72, "4."},    {36, "8."},      {18, "16."},     {84, "4.."},
               {192, "1"},   {288, "1."},   {64, "3"},       {32, "6"},       {38, "5"},
               {27, "7"},    {1, "%1"},     {2, "96"},       {100, "%100"},   {382, "%382"},
               {336, "1.."}, {168, "2.."},  {4095, "%4095"}, {3, "64"},       {7, "%7"},
               {0, "%0"},    {120, "3..."}, {360, "1..."},   {4096, "%4095"}, {-1, "%0"}};
  for (const auto& c : cases) EXPECT_EQ(words::length_spelling(c.ticks), c.spelling) << c.ticks;
}

TEST(Words, NoteNamesAreWhatTheCompilerReads) {
  for (int code = 0; code <= event::HIGHEST_NOTE_CODE; ++code) {
    const std::string name = words::code_name(static_cast<std::uint8_t>(code));
    const std::optional<Event> read = first_event_of(name);
    ASSERT_TRUE(read) << name;
    EXPECT_EQ(read->code, code) << name;
  }
  EXPECT_EQ(words::code_name(0), "o1 c");
  EXPECT_EQ(words::code_name(49), "o5 c+");
  EXPECT_EQ(words::code_name(event::HIGHEST_NOTE_CODE), "o8 b");
  const struct {
    char letter;
    int accidentals;
    const char* written;
  } cases[] = {{'C', 0, "c"},    {'C', 1, "c+"},    {'E', -2, "e--"}, {'A', 3, "a+++"},
               {'C', 4, "c +4"}, {'D', -5, "d -5"}, {'R', 0, "r"},    {'w', 0, "w"}};
  for (const auto& c : cases) EXPECT_EQ(words::written_note(c.letter, c.accidentals), c.written);
}

TEST(Words, RangesAndBytes) {
  EXPECT_EQ(std::string_view(words::VOLUME_RANGE), "0..20");
  EXPECT_EQ(std::string_view(words::QUANTIZE_RANGE), "0..8");
  EXPECT_EQ(std::string_view(words::NOTE_RANGE), "c1..b8 (0..95)");
  EXPECT_EQ(std::string_view(words::LENGTH_BITS), "12 bits");
  EXPECT_EQ(std::string_view(words::range_text(-32768, 65535)), "-32768..65535");
  EXPECT_EQ(words::hex_byte(0x0A), "0A");
  EXPECT_EQ(words::hex_bytes(unhex("C0 78 00")), "C0 78 00");
  EXPECT_EQ(words::hex_bytes(unhex("C0 78 00"), 2), "C0 78 ..");
  EXPECT_EQ(words::hex_bytes({}), "");
}

TEST(Words, CountsAgreeWithTheirNouns) {
  // Every noun the tools count.
  const struct {
    const char* noun;
    const char* plural;
  } nouns[] = {{"tick", "ticks"},
               {"byte", "bytes"},
               {"paragraph", "paragraphs"},
               {"entry", "entries"},
               {"note", "notes"},
               {"rest", "rests"},
               {"channel", "channels"},
               {"MIDI note", "MIDI notes"},
               {"whole note", "whole notes"},
               {"bar", "bars"},
               {"line", "lines"},
               {"more warning", "more warnings"},
               {"more error", "more errors"},
               {"more range", "more ranges"}};
  for (const auto& n : nouns) {
    EXPECT_EQ(words::counted(0, n.noun), std::string("0 ") + n.plural);
    EXPECT_EQ(words::counted(1, n.noun), std::string("1 ") + n.noun);
    EXPECT_EQ(words::counted(2, n.noun), std::string("2 ") + n.plural);
  }
  EXPECT_EQ(words::counted("1", "bar"), "1 bar");
  EXPECT_EQ(words::counted("0.5", "bar"), "0.5 bars");
  EXPECT_EQ(words::counted("1.25", "whole note"), "1.25 whole notes");
  EXPECT_EQ(words::counted(-1, "tick"), "-1 ticks");
  EXPECT_EQ(words::plural("box"), "boxes");
  EXPECT_EQ(words::plural("key"), "keys");
}

}  // namespace
}  // namespace kvmc

// The song as the preview plays it: ticks, keys, loudness, quantize, tempo.
#include <gtest/gtest.h>

#include <sstream>

#include "compile/compile.hpp"
#include "preview/performance.hpp"

namespace kvmc {
namespace {

// "ch0: 0+48/36 k60 v127; ... end 96" per channel, and the tempo list.
std::string describe(const preview::Performance& performance) {
  std::ostringstream out;
  out << "tempo";
  for (const auto& change : performance.tempo.changes()) {
    out << ' ' << change.tick << '=' << change.quarters_per_minute;
  }
  for (const auto& channel : performance.channels) {
    out << " | ch" << channel.channel << ':';
    for (const auto& note : channel.notes) {
      out << ' ' << note.tick << '+' << note.ticks << '/' << note.sounding << " k" << note.key
          << " v" << note.velocity;
    }
    out << " end " << channel.end_tick;
  }
  out << " | song " << performance.end_tick;
  return out.str();
}

TEST(Performance, PlaysEventsByThePreviewsConventions) {
  struct Case {
    std::string_view mml;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      // o4 c is middle C; 48 ticks by default; full loudness; the whole length sounds.
      {"#0 c", "tempo 0=120 | ch0: 0+48/48 k60 v127 end 48 | song 48"},
      {"#0 l8 c r c4. w d",
       "tempo 0=120 | ch0: 0+24/24 k60 v127 48+72/72 k60 v127 144+24/24 k62 "
       "v127 end 168 | song 168"},
      // V n: round(127 n / 20); Q n: n / 8 of the length; Q 0 sounds it whole.
      {"#0 v10 q6 c q0 v0 c v1 c",
       "tempo 0=120 | ch0: 0+48/36 k60 v64 48+48/48 k60 v0 96+48/48 "
       "k60 v6 end 144 | song 144"},
      // A T of any channel is for all; T 0 and below change nothing.
      {"#0 r t90 c t0 c\n#1 r2 t-5 r t150 c",
       "tempo 0=120 48=90 144=150 | ch0: 48+48/48 k60 v127 96+48/48 k60 v127 end 144 | ch1: "
       "144+48/48 k60 v127 end 192 | song 192"},
      // The player's view: q61 is an end marker, and the channel stops there.
      {"#0 c q61 c\n#2 o8 b",
       "tempo 0=120 | ch0: 0+48/48 k60 v127 end 48 | ch2: 0+48/48 k119 "
       "v127 end 48 | song 48"},
      {"", "tempo 0=120 | song 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mml);
    EXPECT_EQ(describe(preview::perform(compile_song(c.mml))), c.expected);
  }
}

TEST(Performance, SecondsFollowTheTempo) {
  const auto performance = preview::perform(compile_song("#0 c t60 c t240 c"));
  EXPECT_DOUBLE_EQ(performance.seconds_at(0), 0.0);
  EXPECT_DOUBLE_EQ(performance.seconds_at(48), 0.5);    // a quarter at 120
  EXPECT_DOUBLE_EQ(performance.seconds_at(96), 1.5);    // and one at 60
  EXPECT_DOUBLE_EQ(performance.seconds_at(144), 1.75);  // and one at 240
  EXPECT_DOUBLE_EQ(performance.seconds_at(24), 0.25);
}

}  // namespace
}  // namespace kvmc

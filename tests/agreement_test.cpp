// The tools agree, note by note, on seeded generated sources: check --json,
// dump --json, MIDI, the roll and hover (tests/agreement.hpp); and the
// annotated compile agrees with the plain one on sources with and without
// mistakes.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <sstream>

#include "agreement.hpp"
#include "compile/compile.hpp"
#include "inspect/annotated.hpp"
#include "songfile/decoder.hpp"
#include "support/error.hpp"
#include "test_support.hpp"

namespace kvmc {
namespace {

std::vector<std::uint8_t> random_bytes(std::mt19937& random, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

TEST(Agreement, EveryToolTellsTheSameStoryPerNote) {
  std::mt19937 random(20261220);
  test::TempDir dir;
  std::size_t notes = 0;
  for (int round = 0; round < 150; ++round) {
    const std::string source = agreement::make_source(random_bytes(random, 40 + random() % 300));
    SCOPED_TRACE(source);
    ASSERT_EQ(agreement::disagreement(source, dir.path(), &notes), "");
  }
  EXPECT_GT(notes, 1500u);  // the stories are long enough to tell
}

// The same story holds where it is hard: ties, lengths past 12 bits, the
// default length changing mid-line, CR LF and a comment.
TEST(Agreement, HandWrittenSourcesToo) {
  test::TempDir dir;
  for (const char* source : {"#0 c4^8 d%5000 l8 e l%3 f\n#1 o2 c < > b\n",
                             "; tune\r\n#2 t90 v5 c2. r8 d\r\n#2 e ; f\r\n"}) {
    SCOPED_TRACE(source);
    EXPECT_EQ(agreement::disagreement(source, dir.path()), "");
  }
}

// Breaking one tool's story is seen: a note's tick moved in the roll.
TEST(Agreement, ADisagreementIsTold) {
  const std::string svg =
      R"(<g class="notes" fill="#d1492e">)"
      R"(<rect x="108" y="1" width="24" height="4"><title>C4 4 (48 ticks) at 1:4</title></rect>)";
  const auto notes = agreement::roll_notes(svg, {0});
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].tick, 48);
  EXPECT_EQ(notes[0].code, 36);
  EXPECT_EQ(notes[0].column, 4u);
}

// The annotated compile gives kvmc's verdict, first error and bytes, on the
// seeds with random bytes changed, put in and taken out.
TEST(Annotated, AgreesWithThePlainCompile) {
  std::mt19937 random(20261221);
  const std::string alphabet = "#@;cdefgabrwlotvqsk<>^&%.+-0123456789 \n\r\t[]/_\x1A";
  const std::vector<std::string> seeds = {"#0 t120 o5 l8 c d e4.\n#1 o3 r2 g\n@A1\n",
                                          "#0 c%4096 v21 q9 o8 b+\n#5 x\n@z\n",
                                          "#2 " + std::string(1022, 'c') + "\n"};
  for (int round = 0; round < 3000; ++round) {
    std::string source = seeds[random() % seeds.size()];
    for (int edits = 1 + static_cast<int>(random() % 4); edits > 0; --edits) {
      const std::size_t at = random() % (source.size() + 1);
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0: source.insert(at, 1, c); break;
        case 1:
          if (at < source.size()) source[at] = c;
          break;
        default:
          if (at < source.size()) source.erase(at, 1);
      }
    }
    SCOPED_TRACE(source.substr(0, 80));
    std::vector<std::uint8_t> song;
    std::optional<FatalError> failure;
    try {
      song = compile_song(source);
    } catch (const FatalError& error) {
      failure = error;
    }
    const AnnotatedSource annotated = annotate_source(test::as_bytes(source));
    ASSERT_EQ(annotated.has_error(), failure.has_value());
    ASSERT_EQ(test::hex(annotated.song), test::hex(song));
    if (failure) {
      std::string message(failure->message());
      message.pop_back();
      ASSERT_EQ(annotated.first_error()->message, message);
      ASSERT_EQ(annotated.first_error()->where, failure->where());
      continue;
    }
    // The source map covers every byte of each channel's code once, in order.
    const SourceMap map = annotated.source_map();
    for (std::size_t n = 0; n < CHANNEL_COUNT; ++n) {
      std::size_t covered = 0;
      for (const CodeOrigin& origin : map[n]) {
        ASSERT_EQ(origin.code_from, covered) << n;
        ASSERT_GT(origin.code_to, origin.code_from) << n;
        covered = origin.code_to;
        // Each byte's origin is told alike by the compile and the map on its own.
        for (std::size_t at = origin.code_from; at < origin.code_to; ++at) {
          ASSERT_EQ(annotated.origin_of(n, at), origin.where) << n << " " << at;
          ASSERT_EQ(origin_of(map, n, at), origin.where) << n << " " << at;
        }
      }
      ASSERT_EQ(annotated.origin_of(n, covered), std::nullopt) << n;
      ASSERT_EQ(origin_of(map, n, covered), std::nullopt) << n;
      ASSERT_EQ(covered, annotated.code[n].size()) << n;
      // The token that wrote each byte is where it came from, asked one at a
      // time or all at once, in order or not (the end marker is no token's).
      std::vector<std::size_t> offsets(covered + 1);
      std::iota(offsets.begin(), offsets.end(), 0);
      for (int pass = 0; pass < 2; ++pass) {
        const std::vector<const TokenFacts*> found = annotated.tokens_holding(n, offsets);
        ASSERT_EQ(found.size(), offsets.size());
        for (std::size_t k = 0; k < offsets.size(); ++k) {
          const TokenFacts* token = annotated.token_holding(n, offsets[k]);
          ASSERT_EQ(found[k], token) << n << " " << offsets[k];
          if (token != nullptr) {
            ASSERT_EQ(annotated.origin_of(n, offsets[k]), token->where) << n << " " << offsets[k];
          } else if (annotated.end_markers[n] != offsets[k]) {
            ASSERT_EQ(annotated.origin_of(n, offsets[k]), std::nullopt) << n << " " << offsets[k];
          }
        }
        std::shuffle(offsets.begin(), offsets.end(), random);
      }
    }
    // The code walked is the code in the song file.
    const SongTimeline written = walk_song(*decode_song_file(annotated.song));
    ASSERT_EQ(written.channels.size(), annotated.timeline.channels.size());
    for (std::size_t k = 0; k < written.channels.size(); ++k) {
      ASSERT_EQ(test::hex(written.channels[k].code),
                test::hex(annotated.timeline.channels[k].code));
    }
  }
}

// Everything a compile tells, as text, for two compiles to be compared by.
std::string facts_of(const AnnotatedSource& annotated) {
  std::ostringstream out;
  const auto at = [](SourcePosition where) {
    return std::to_string(where.line) + ":" + std::to_string(where.column);
  };
  for (const TokenFacts& t : annotated.tokens) {
    out << "token " << at(t.where) << "+" << t.length << " " << static_cast<int>(t.token.status)
        << " " << t.token.command << " code " << t.code_from << "-" << t.code_to << " state "
        << t.state.octave << "/" << t.state.default_length << " " << t.note_code << " "
        << t.duration << " ch" << static_cast<int>(t.channel) << "\n";
  }
  for (const ChannelLineFacts& line : annotated.channel_lines) {
    out << "line ch" << static_cast<int>(line.channel) << " " << at(line.where()) << "+"
        << line.head_length << " from " << line.code_from << "\n";
  }
  for (const DefinitionFacts& d : annotated.definitions) {
    out << "entry " << d.table << d.id << " " << at(d.where) << " #" << d.entry << "\n";
  }
  for (const SkippedLineFacts& line : annotated.skipped_lines) {
    out << "skipped " << static_cast<int>(line.kind) << " " << at(line.where) << "\n";
  }
  for (std::size_t n = 0; n < CHANNEL_COUNT; ++n) {
    const ChannelFacts& channel = annotated.channels[n];
    out << "ch" << n << " lines " << channel.lines << " " << channel.first_line << "-"
        << channel.last_line << " code " << test::hex(annotated.code[n]) << " end "
        << annotated.end_markers[n].value_or(SIZE_MAX) << " from";
    for (const std::uint32_t k : annotated.code_tokens[n]) out << " " << k;
    out << "\n";
  }
  for (const ChannelTimeline& walked : annotated.timeline.channels) {
    out << "walk ch" << walked.channel << " " << test::hex(walked.code) << " played "
        << walked.played << " to " << walked.end_tick << "\n";
    for (const TimedEvent& e : walked.events) {
      out << "  " << e.event.offset << "+" << static_cast<int>(e.event.size) << " @" << e.tick
          << "+" << e.ticks << " " << e.after.tempo << " " << e.after.volume << " "
          << e.after.quantize << " " << e.after.default_length << "\n";
    }
  }
  for (const TempoChange& change : annotated.timeline.tempo.changes()) {
    out << "tempo @" << change.tick << " " << change.quarters_per_minute << "\n";
  }
  out << "end " << annotated.timeline.end_tick << "\n";
  for (const Diagnostic& d : annotated.diagnostics) {
    out << "diagnostic " << static_cast<int>(d.severity) << " " << at(d.where) << "+" << d.length
        << " " << d.message << " / " << d.note << "\n";
  }
  if (annotated.summary) {
    for (const ChannelSummary& c : annotated.summary->channels) {
      out << "summary ch" << c.channel << " " << c.code_bytes << " " << c.notes << " " << c.rests
          << " " << c.ticks << "\n";
    }
  }
  out << "song " << test::hex(annotated.song) << "\n";
  return out.str();
}

// A compile made on the buffers of the one before, as the editor makes one
// for each change, tells what a compile of its own tells: whether the source
// grows or shrinks, changes its channels, fails, or is a song file.
TEST(Annotated, ACompileOnLentBuffersTellsTheSame) {
  std::mt19937 random(20261222);
  const std::vector<std::string> sources = {
      "#0 t120 o5 l8 c d e4.\n#1 o3 r2 g\n@A1\n#3 c & ^8\n",
      "#2 v9 c\n",
      "#2 " + std::string(1030, 'c') + "\n#2 d\n",
      "#0 c z\n#5 x\n@z\n",
      std::string(SONG_MAGIC.begin(), SONG_MAGIC.end()) + "\n#0 c\n",
      "",
  };
  AnnotatedSource recycled;
  for (int round = 0; round < 300; ++round) {
    const std::string source =
        random() % 2 == 0 ? sources[random() % sources.size()]
                          : agreement::make_source(random_bytes(random, 20 + random() % 600));
    SCOPED_TRACE(source.substr(0, 80));
    AnnotatedSource lent = annotate_source(test::as_bytes(source), std::move(recycled));
    ASSERT_EQ(facts_of(lent), facts_of(annotate_source(test::as_bytes(source))));
    recycled = std::move(lent);
  }
}

}  // namespace
}  // namespace kvmc

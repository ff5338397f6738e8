// Fuzzes the annotated compile against the plain one on any source bytes:
// the same verdict, the same first error at the same place, the same song
// file bytes; and its facts hold together: the source map covers each
// channel's code once, in order, and every token's bytes are that code's.
// A compile on the buffers of the one before (the input before's, as the
// editor compiles each change) tells what a compile of its own tells. Every
// fix edits within its line, and making the fixes ends.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "compile/compile.hpp"
#include "inspect/annotated.hpp"
#include "inspect/fix.hpp"
#include "support/error.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

bool same_walk(const kvmc::SongTimeline& a, const kvmc::SongTimeline& b) {
  if (a.end_tick != b.end_tick || a.channels.size() != b.channels.size()) return false;
  for (std::size_t k = 0; k < a.channels.size(); ++k) {
    const kvmc::ChannelTimeline& x = a.channels[k];
    const kvmc::ChannelTimeline& y = b.channels[k];
    if (x.channel != y.channel || x.played != y.played || x.end_tick != y.end_tick ||
        !std::ranges::equal(x.code, y.code) || x.events.size() != y.events.size()) {
      return false;
    }
    for (std::size_t e = 0; e < x.events.size(); ++e) {
      const kvmc::TimedEvent& p = x.events[e];
      const kvmc::TimedEvent& q = y.events[e];
      if (!(p.event == q.event) || p.tick != q.tick || p.ticks != q.ticks ||
          !(p.after == q.after)) {
        return false;
      }
    }
  }
  return a.tempo.changes() == b.tempo.changes();
}

bool same_facts(const kvmc::AnnotatedSource& a, const kvmc::AnnotatedSource& b) {
  const auto same_token = [](const kvmc::TokenFacts& x, const kvmc::TokenFacts& y) {
    return x.where == y.where && x.length == y.length && x.code_from == y.code_from &&
           x.code_to == y.code_to && x.state == y.state && x.channel == y.channel;
  };
  return std::ranges::equal(a.tokens, b.tokens, same_token) &&
         a.channel_lines.size() == b.channel_lines.size() &&
         a.definitions.size() == b.definitions.size() &&
         a.skipped_lines.size() == b.skipped_lines.size() && a.code == b.code &&
         a.code_tokens == b.code_tokens && a.end_markers == b.end_markers &&
         a.diagnostics == b.diagnostics && a.song == b.song &&
         a.summary.has_value() == b.summary.has_value() && same_walk(a.timeline, b.timeline);
}

kvmc::AnnotatedSource lent;  // the compile of the input before

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> source(data, size);
  std::vector<std::uint8_t> song;
  std::optional<kvmc::FatalError> failure;
  try {
    song = kvmc::compile_song(source);
  } catch (const kvmc::FatalError& error) {
    failure = error;
  }
  const kvmc::AnnotatedSource annotated = kvmc::annotate_source(source);
  lent = kvmc::annotate_source(source, std::move(lent));
  if (!same_facts(lent, annotated)) fail("a compile on lent buffers tells otherwise");
  if (annotated.has_error() != failure.has_value()) fail("the verdicts differ");
  // Asked to keep two errors, the compile keeps the first two whole and counts the rest.
  const kvmc::AnnotatedSource capped = kvmc::annotate_source(source, 2);
  const auto errors = static_cast<std::size_t>(
      std::count_if(annotated.diagnostics.begin(), annotated.diagnostics.end(),
                    [](const kvmc::Diagnostic& d) { return d.severity == kvmc::Severity::ERROR; }));
  const std::size_t not_kept = errors > 2 ? errors - 2 : 0;
  if (capped.errors_not_kept != not_kept ||
      !std::equal(capped.diagnostics.begin(), capped.diagnostics.end(),
                  annotated.diagnostics.begin(),
                  annotated.diagnostics.end() - static_cast<std::ptrdiff_t>(not_kept))) {
    fail("the errors kept are not the first, or the rest are miscounted");
  }
  if (annotated.song != song) fail("the song files differ");
  // Every fix's edits lie within their lines, and making the sound mends,
  // round after round, ends.
  const kvmc::SourceLines lines(source);
  for (const kvmc::Diagnostic& diagnostic : annotated.diagnostics) {
    for (const kvmc::Fix& fix : diagnostic.fixes) {
      for (const kvmc::Edit& edit : fix.edits) {
        if (edit.where.line == 0 || edit.where.line > lines.count() || edit.where.column == 0 ||
            edit.where.column - 1 + edit.length > lines.text(edit.where.line).size()) {
          fail("a fix's edit lies outside its line");
        }
      }
    }
  }
  constexpr std::size_t FIXED_AT_MOST = 4096;  // bytes: each round compiles the source again
  if (size <= FIXED_AT_MOST) (void)kvmc::fix_source(source);
  if (failure) {
    std::string message(failure->message());
    message.pop_back();
    const kvmc::Diagnostic& error = *annotated.first_error();
    // A song, MIDI or WAV file named as the source: check says what it is, kvmc
    // that it cannot read it.
    if (error.finding == kvmc::Finding::SONG_FILE || error.finding == kvmc::Finding::MIDI_FILE ||
        error.finding == kvmc::Finding::WAV_FILE) {
      if (message != "Can't read MML file") fail("a file that is no source is refused otherwise");
      return 0;
    }
    if (error.message != message || error.where != failure->where()) fail("the errors differ");
    return 0;
  }
  const kvmc::SourceMap map = annotated.source_map();
  for (std::size_t n = 0; n < kvmc::CHANNEL_COUNT; ++n) {
    std::size_t covered = 0;
    for (const kvmc::CodeOrigin& origin : map[n]) {
      if (origin.code_from != covered || origin.code_to <= origin.code_from) {
        fail("the source map leaves a gap or overlaps");
      }
      covered = origin.code_to;
    }
    if (covered != annotated.code[n].size()) fail("the source map does not cover the code");
  }
  for (const kvmc::TokenFacts& token : annotated.tokens) {
    if (token.code_to > annotated.code.at(token.channel).size()) fail("a token's bytes run past");
  }
  return 0;
}

// Fuzzes the annotated compile against the plain one on any source bytes:
// the same verdict, the same first error at the same place, the same song
// file bytes; and its facts hold together: the source map covers each
// channel's code once, in order, and every token's bytes are that code's.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "compile/compile.hpp"
#include "inspect/annotated.hpp"
#include "support/error.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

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
  if (annotated.has_error() != failure.has_value()) fail("the verdicts differ");
  if (annotated.song != song) fail("the song files differ");
  if (failure) {
    std::string message(failure->message());
    message.pop_back();
    const kvmc::Diagnostic& error = *annotated.first_error();
    // A song file named as the source: check says what it is, kvmc that it cannot read it.
    if (error.finding == kvmc::Finding::SONG_FILE) {
      if (message != "Can't read MML file") fail("a song file is refused otherwise");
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

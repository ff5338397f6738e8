// Fuzzes the whole in-memory compile: any source bytes must give either one
// of the fixed messages or a song file that passes the song file check and
// reads back, through its layout, to the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "compile/compile.hpp"
#include "songfile/check.hpp"
#include "songfile/decoder.hpp"
#include "songfile/writer.hpp"
#include "support/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const std::vector<std::uint8_t> song = kvmc::compile_song(std::span(data, size));
    if (const auto problem = kvmc::check_song_file(song)) {
      std::fprintf(stderr, "ill-made song file at %zu: %.*s\n", problem->offset,
                   static_cast<int>(problem->text.size()), problem->text.data());
      std::abort();
    }
    kvmc::MemorySink rewritten;
    kvmc::write_song(*kvmc::decode_song_file(song), rewritten);
    if (!std::equal(song.begin(), song.end(), rewritten.bytes().begin(), rewritten.bytes().end())) {
      std::fprintf(stderr, "the song file does not read back to itself\n");
      std::abort();
    }
  } catch (const kvmc::FatalError&) {
    // Every failure carries one of the fixed messages by construction.
  }
  return 0;
}

// Fuzzes the whole in-memory compile: any source bytes must give either one
// of the fixed messages or a song file that passes the song file check.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "compile/compile.hpp"
#include "songfile/check.hpp"
#include "support/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const std::vector<std::uint8_t> song = kvmc::compile_song(std::span(data, size));
    if (const auto problem = kvmc::check_song_file(song)) {
      std::fprintf(stderr, "ill-made song file: %s\n", problem->c_str());
      std::abort();
    }
  } catch (const kvmc::FatalError&) {
    // Every failure carries one of the fixed messages by construction.
  }
  return 0;
}

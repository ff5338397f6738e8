// Fuzzes the whole in-memory compile: any source bytes must give either one
// of the fixed messages or a song file that passes the song file check.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "driver/compile.hpp"
#include "driver/fatal.hpp"
#include "driver/messages.hpp"
#include "songfile/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const std::vector<std::uint8_t> song = kvmc::compile_song(std::span(data, size));
    if (const auto problem = kvmc::check_song_file(song)) {
      std::fprintf(stderr, "ill-made song file: %s\n", problem->c_str());
      std::abort();
    }
  } catch (const kvmc::FatalError& error) {
    const auto& known = kvmc::message::ALL;
    if (std::find(known.begin(), known.end(), error.message()) == known.end()) {
      std::fprintf(stderr, "unknown failure message\n");
      std::abort();
    }
  }
  return 0;
}

// Fuzzes the song file and event decoders on any bytes: no read leaves the
// input, the events of any bytes lie back to back over all of them, and a
// file that passes the song file check is exactly what the writer makes of
// its decoded layout.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "songfile/check.hpp"
#include "songfile/decoder.hpp"
#include "songfile/events.hpp"
#include "songfile/writer.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void check_events(std::span<const std::uint8_t> code) {
  const std::vector<kvmc::Event> events = kvmc::decode_events(code);
  std::size_t at = 0;
  for (const kvmc::Event& event : events) {
    if (event.offset != at || event.size == 0) fail("events do not lie back to back");
    if (event.cut_off && &event != &events.back()) fail("an event before the last is cut off");
    at += event.size;
  }
  if (at != code.size()) fail("events do not cover the code");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  check_events(bytes);
  const kvmc::Decoded<kvmc::SongLayout> song = kvmc::decode_song_file(bytes);
  if (song && song->s_table) {
    for (const kvmc::ScoreItem& item : song->s_table->items) {
      for (const auto& channel : item.channels) {
        if (channel) check_events(*channel);
      }
    }
  }
  if (kvmc::check_song_file(bytes)) return 0;
  if (!song) fail("a file that passes the check does not decode");
  kvmc::MemorySink rewritten;
  kvmc::write_song(*song, rewritten);
  if (!std::equal(bytes.begin(), bytes.end(), rewritten.bytes().begin(), rewritten.bytes().end())) {
    fail("a file that passes the check is not what the writer makes of its layout");
  }
  return 0;
}

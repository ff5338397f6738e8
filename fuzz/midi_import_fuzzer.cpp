// Fuzzes kvmtool import. An input that begins with "MThd" is a MIDI file:
// decoding never reads out of bounds, and an import that succeeds compiles,
// to the very bytes of event code the import counted. Any other input is an
// MML source: when it compiles, its MIDI file (as kvmtool midi writes it)
// imports on a one-tick grid without a warning, and unless a channel is too
// long for the import, the import compiles and sounds the same notes and
// tempo changes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "../tests/import_round_trip.hpp"
#include "compile/compile.hpp"
#include "import/import.hpp"
#include "import/midi_file.hpp"
#include "support/error.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void import_bytes(std::span<const std::uint8_t> bytes) {
  const kvmc::Decoded<kvmc::import::MidiFile> midi = kvmc::import::decode_midi_file(bytes);
  if (!midi) {
    if (midi.problem().offset > bytes.size()) fail("a problem lies beyond the file");
    return;
  }
  kvmc::import::ImportOptions options;
  options.grid = 1 + bytes.back() % 12;  // a grid of one to twelve ticks
  const kvmc::import::ImportResult result = kvmc::import::import_midi(*midi, options);
  if (result.error) return;
  try {
    const std::vector<std::uint8_t> song = kvmc::compile_song(result.mml);
    if (kvmc::test::code_sizes(song) != result.code_bytes) fail("the import miscounted its bytes");
  } catch (const kvmc::FatalError& error) {
    std::fprintf(stderr, "%s", error.what());
    fail("an import does not compile");
  }
}

void round_trip(std::span<const std::uint8_t> bytes) {
  const std::string_view source(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  try {
    kvmc::compile_song(source);
  } catch (const kvmc::FatalError&) {
    return;  // not a song: nothing to import
  }
  kvmc::import::ImportOptions options;
  options.grid = 1;
  options.volumes = kvmc::import::Volumes::EXACT;
  kvmc::test::RoundTrip trip;
  try {
    trip = kvmc::test::round_trip(source, options);
  } catch (const kvmc::FatalError& error) {
    std::fprintf(stderr, "%s", error.what());
    fail("an import does not compile");
  }
  // A channel's rests for Q may now pass the code area.
  if (trip.imported.error || trip.imported.cut) return;
  // A note of more than 4095 ticks is impossible here, and the grid moves nothing.
  if (!trip.imported.warnings.empty()) fail(trip.imported.warnings.front().c_str());
  if (trip.again != trip.original) {
    std::fprintf(stderr, "before:\n%s\nafter:\n%s\n", trip.original.c_str(), trip.again.c_str());
    fail("the round trip changed the notes or tempo changes");
  }
  if (trip.compiled_sizes != trip.imported.code_bytes) fail("the import miscounted its bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  constexpr std::string_view MIDI_MAGIC = "MThd";
  if (bytes.size() >= MIDI_MAGIC.size() &&
      std::string_view(reinterpret_cast<const char*>(data), MIDI_MAGIC.size()) == MIDI_MAGIC) {
    import_bytes(bytes);
  } else {
    round_trip(bytes);
  }
  return 0;
}

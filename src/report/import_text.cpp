// The import's outcome in the words every tool gives it.
#include "report/import_text.hpp"

#include <array>
#include <cstdio>

#include "import/midi_file.hpp"

namespace kvmc {

// Either failure fills `problem`, beginning with `name`: a decoding failure leaves the result
// empty, an import error keeps the result that carries it.
ImportedSource import_of(std::span<const std::uint8_t> bytes, const std::string& name,
                         import::ImportOptions options) {
  const Decoded<import::MidiFile> midi = import::decode_midi_file(bytes);
  if (!midi) {
    // A 64-bit offset needs at most 16 hex digits and a terminator, 17 of the 24 bytes; offset 26
    // prints as 1A.
    std::array<char, 24> offset{};
    std::snprintf(offset.data(), offset.size(), "%zX",
                  static_cast<std::size_t>(midi.problem().offset));
    return {{}, name + ": offset 0x" + offset.data() + ": " + std::string(midi.problem().text)};
  }
  options.source_name = name;
  ImportedSource imported{import::import_midi(*midi, options), {}};
  if (imported.result.error)
    imported.problem = name + ": " + *imported.result.error + "; nothing written";
  return imported;
}

}  // namespace kvmc

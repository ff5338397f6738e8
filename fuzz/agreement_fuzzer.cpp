// Fuzzes the tools' agreement: the bytes choose a source (tests/agreement.hpp
// makes one of notes, rests, lengths, octaves, tempo and volume from them),
// and kvmtool check --json, dump --json, the MIDI file, the roll and hover
// must tell the same story of every note.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "agreement.hpp"

namespace {

// One folder for the whole run: the tools read and write their files there.
const std::filesystem::path& folder() {
  static const std::filesystem::path path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "agreement-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string source = kvmc::agreement::make_source(std::span(data, size));
  const std::string story = kvmc::agreement::disagreement(source, folder());
  if (!story.empty()) {
    std::fprintf(stderr, "the tools disagree on\n%s\n%s", source.c_str(), story.c_str());
    std::abort();
  }
  return 0;
}

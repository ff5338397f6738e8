// Switches begin with "/" (so files are named by paths that do not); the
// first file name is the source, the last of the others the song file.
#include "driver/command_line.hpp"

#include <array>
#include <cstdio>

#include "support/version.hpp"

namespace kvmc {

namespace {

constexpr char SWITCH_CHAR = '/';
constexpr char ACCEPTED_SWITCH = 'I';  // accepted, and without effect

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

}  // namespace

std::optional<CommandLine> parse_command_line(std::span<const char* const> arguments) {
  std::optional<std::string_view> source;
  std::optional<std::string_view> song;
  for (const char* argument : arguments) {
    if (argument[0] == SWITCH_CHAR) {
      // Only the character behind the slash counts; "/" alone has the NUL there.
      if (upper(argument[1]) != ACCEPTED_SWITCH) return std::nullopt;
      continue;
    }
    (source ? song : source) = argument;
  }
  if (!source || !song) return std::nullopt;
  return CommandLine{std::string(*source), std::string(*song)};
}

std::string usage_text() {
  std::array<char, 128> banner{};
  const int length =
      std::snprintf(banner.data(), banner.size(), "kvmc  MML compiler for 'Kestrova' ver%x.%02x\n",
                    static_cast<unsigned>(VERSION_MAJOR), static_cast<unsigned>(VERSION_MINOR));
  return std::string(banner.data(), static_cast<std::size_t>(length)) +
         "Usage: kvmc <mml_file> <out_file>\n";
}

void show_usage() {
  const std::string text = usage_text();
  std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace kvmc

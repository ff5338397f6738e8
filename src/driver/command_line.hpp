// The command line: `kvmc <mml_file> <out_file>`, with "/" switches.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kvmc {

struct CommandLine {
  std::string source_path;
  std::string song_path;
};

// Examines the arguments behind the program name. Nothing when the banner and
// usage are due: a switch other than "/I" or "/i", or a file name missing.
std::optional<CommandLine> parse_command_line(std::span<const char* const> arguments);

// The banner and the usage line, as show_usage prints them.
std::string usage_text();

// Writes the banner and the usage line to standard output.
void show_usage();

}  // namespace kvmc

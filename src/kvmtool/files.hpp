// Whole files in and out for kvmtool, with the system's reason on failure,
// and the one road by which a subcommand writes a file: checked against what
// it reads before anything is rendered, written as kvmc writes a song file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "source/file_kind.hpp"
#include "support/text_out.hpp"

namespace kvmc::tool {

// A file's bytes, or the system's reason why they could not be had.
struct FileBytes {
  std::vector<std::uint8_t> bytes;
  std::optional<std::string> error;  // "cannot open 'x': No such file or directory"
};

FileBytes read_whole_file(const std::string& path);

// What a file is, judged by `opening`, its first 64 KiB: a song, MIDI, WAV
// or SVG file by how it opens; an MML source when it holds no NUL and has a
// channel line, an entry or a mistake; OTHER for anything else.
FileKind kind_of_file(std::span<const std::uint8_t> opening);

// A subcommand's output, and what it must not destroy.
struct OutputRequest {
  std::string path;
  std::vector<std::string> inputs;  // every file the subcommand reads
  FileKind writes = FileKind::OTHER;
  bool force = false;  // may replace a file of another kind, or MML that import did not write
};

// Why `request.path` may not be written, in one line, or nothing. Refused:
// a path that names one of the inputs (the same device and inode: the same
// name, a hard link, a symbolic link); unless forced, an existing MML source,
// song, MIDI, WAV or SVG file that would become another kind of file, and an
// MML source that import did not write (its first line tells) replaced by
// MML. A path that names no file yet is never refused.
std::optional<std::string> output_refusal(const OutputRequest& request);

// Writes `bytes` to `path` by the programs' one road (write_output_file): a
// temporary file renamed over the old one, links followed, the mode and the
// owner kept, in place where a rename would lose what the user had. The
// reason on failure, in one line, or nothing.
std::optional<std::string> write_whole_file(const std::string& path,
                                            std::span<const std::uint8_t> bytes);

// The bytes to write, or nothing once the reason is printed.
using Render = std::function<std::optional<std::vector<std::uint8_t>>()>;

// What every subcommand that writes a file does: refuses the output (before
// `render` runs), or writes what `render` makes. Any failure is printed to
// `err` as one line; returns the exit status.
int produce_output(const OutputRequest& request, const Render& render, TextOut& err);

}  // namespace kvmc::tool

// Whole files in and out for kvmtool, with the system's reason on failure.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kvmc::tool {

// A file's bytes, or the system's reason why they could not be had.
struct FileBytes {
  std::vector<std::uint8_t> bytes;
  std::optional<std::string> error;  // "cannot open 'x': No such file or directory"
};

FileBytes read_whole_file(const std::string& path);

// Writes `bytes` to `path` through a temporary file beside it, renamed over
// it only once every byte is written, so a failure leaves no partial file.
// The reason on failure, or nothing.
std::optional<std::string> write_whole_file(const std::string& path,
                                            std::span<const std::uint8_t> bytes);

}  // namespace kvmc::tool

// The song file on disk: created only once the whole source has compiled,
// written through a buffer, and checked on every write and on the close.
//
// An existing file is not truncated when it is opened but cut to the bytes
// written when it is closed: the result is the same, and ext4 flushes a file
// that was truncated to zero and rewritten on its close, which costs more
// than the whole compilation.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "songfile/writer.hpp"
#include "source/reader.hpp"

namespace kvmc {

class FileSink final : public ByteSink {
 public:
  // Takes over `fd`; `buffer` is empty, with room reserved. A regular file is
  // cut to the bytes written when it is closed.
  FileSink(int fd, bool regular_file, std::vector<std::uint8_t> buffer);
  ~FileSink() override;  // on a failed run: hands what is buffered to the file, then closes it
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  bool write(std::span<const std::uint8_t> bytes) override;
  // Writes out the buffer and closes the file; false when either fails.
  bool close();

 private:
  bool flush();

  int fd_;
  bool regular_file_;
  std::uint64_t written_ = 0;  // bytes that reached the file
  std::vector<std::uint8_t> buffer_;
};

// Creates or opens the song file; "Can't open out-file\n" on failure, and when
// `path` names the file `source` is (by the same name, a hard or a symbolic
// link): the source is then left as it was. A path that names no file yet
// never names the source.
FileSink create_song_file(const std::string& path, const std::optional<FileIdentity>& source);

// Closes the song file; a write error that surfaces only now is still one:
// "@@@File write error\n".
void close_song_file(FileSink& song_file);

}  // namespace kvmc

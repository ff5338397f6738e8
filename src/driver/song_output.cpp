// Buffered, checked output to the song file's descriptor.
#include "driver/song_output.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/error.hpp"
#include "support/process.hpp"

namespace kvmc {

namespace {

// Larger than any song file the compiler can write, so a run makes one write.
constexpr std::size_t OUTPUT_BUFFER_SIZE = std::size_t{64} * 1024;

bool is_the_source(const struct stat& status, const std::optional<FileIdentity>& source) {
  return source && FileIdentity{status.st_dev, status.st_ino} == *source;
}

}  // namespace

FileSink::FileSink(int fd, bool regular_file, std::vector<std::uint8_t> buffer)
    : fd_(fd), regular_file_(regular_file), buffer_(std::move(buffer)) {}

FileSink::~FileSink() {
  if (fd_ >= 0) close();
}

bool FileSink::write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) return false;
  if (buffer_.size() + bytes.size() > OUTPUT_BUFFER_SIZE && !flush()) return false;
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return true;
}

bool FileSink::flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t wrote = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      buffer_.clear();
      return false;
    }
    done += static_cast<std::size_t>(wrote);
    written_ += static_cast<std::uint64_t>(wrote);
  }
  buffer_.clear();
  return true;
}

bool FileSink::close() {
  if (fd_ < 0) return false;
  const bool flushed = flush();
  // Whatever happened, the file ends with the last byte that reached it.
  const bool cut = !regular_file_ || ::ftruncate(fd_, static_cast<off_t>(written_)) == 0;
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  return flushed && cut && closed;
}

FileSink create_song_file(const std::string& path, const std::optional<FileIdentity>& source) {
  // Memory first: running out of it must not leave the old song file truncated.
  std::vector<std::uint8_t> buffer;
  buffer.reserve(OUTPUT_BUFFER_SIZE);
  // A path that names the source (a symbolic link followed) is refused before
  // it is opened, so the source is not even opened for writing ...
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && is_the_source(status, source)) {
    fatal(Message::CANT_OPEN_OUT);
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, NEW_FILE_MODE);
  if (fd < 0) fatal(Message::CANT_OPEN_OUT);
  // ... and the file opened is checked once more, in case the name changed in
  // between: opening truncates nothing, so the source is still whole then.
  const bool known = ::fstat(fd, &status) == 0;
  if (known && is_the_source(status, source)) {
    ::close(fd);
    fatal(Message::CANT_OPEN_OUT);
  }
  const bool regular_file = known && S_ISREG(status.st_mode);
  return {fd, regular_file, std::move(buffer)};
}

void close_song_file(FileSink& song_file) {
  if (!song_file.close()) fatal(Message::FILE_WRITE_ERROR);
}

}  // namespace kvmc

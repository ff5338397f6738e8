// POSIX file access, so that every failure has its errno and reason.
#include "kvmtool/files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvmc::tool {

namespace {

constexpr std::size_t FIRST_CHUNK = 4096;  // for files whose size is not known
constexpr mode_t NEW_FILE_MODE = 0666;     // narrowed by the user's umask

std::string reason(const char* what, const std::string& path, int error_number) {
  return std::string(what) + " '" + path + "': " + std::strerror(error_number);
}

}  // namespace

FileBytes read_whole_file(const std::string& path) {
  FileBytes result;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.error = reason("cannot open", path, errno);
    return result;
  }
  // Room for the whole of a regular file at once (and one byte more, to see
  // its end); pipes and devices grow it as they go.
  struct stat status {};
  const bool sized = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  std::size_t room = sized ? static_cast<std::size_t>(status.st_size) + 1 : FIRST_CHUNK;
  for (;;) {
    const std::size_t used = result.bytes.size();
    if (room == 0) room = used;  // doubles what is there
    result.bytes.resize(used + room);
    const ssize_t got = ::read(fd, result.bytes.data() + used, room);
    result.bytes.resize(used + (got > 0 ? static_cast<std::size_t>(got) : 0));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result.error = reason("cannot read", path, errno);
      result.bytes.clear();
      break;
    }
    if (got == 0) break;
    room = static_cast<std::size_t>(got) < room ? room - static_cast<std::size_t>(got) : 0;
  }
  ::close(fd);
  return result;
}

std::optional<std::string> write_whole_file(const std::string& path,
                                            std::span<const std::uint8_t> bytes) {
  const std::string temporary = path + ".kvmtool-partial";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, NEW_FILE_MODE);
  if (fd < 0) return reason("cannot create", path, errno);
  std::size_t done = 0;
  int failure = 0;
  while (done < bytes.size() && failure == 0) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      failure = wrote < 0 ? errno : ENOSPC;
    } else {
      done += static_cast<std::size_t>(wrote);
    }
  }
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) failure = errno;
  if (failure == 0) return std::nullopt;
  ::unlink(temporary.c_str());
  return reason("cannot write", path, failure);
}

}  // namespace kvmc::tool

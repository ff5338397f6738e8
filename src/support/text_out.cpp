// Text to an open file descriptor, held back in one buffer.
#include "support/text_out.hpp"

#include <unistd.h>

#include <cerrno>

namespace kvmc {

void FileOut::write(std::string_view text) {
  if (error_ != 0) return;
  const bool ends_line = buffering_ == Buffering::LINES && !text.empty() && text.back() == '\n';
  if (held_.size() + text.size() > BUFFER_SIZE || (ends_line && held_.empty())) {
    if (!flush()) return;
    if (text.size() >= BUFFER_SIZE || ends_line) {
      error_ = write_all(fd_, text);  // not copied for nothing
      return;
    }
  }
  held_ += text;
  if (ends_line) flush();
}

bool FileOut::flush() {
  if (!held_.empty()) {
    error_ = write_all(fd_, held_);
    held_.clear();
  }
  return error_ == 0;
}

int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno != EINTR) return errno;
      continue;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace kvmc

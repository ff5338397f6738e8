// The output's road: links followed, a temporary file made afresh beside the
// file it replaces and renamed over it, and the cases that must be written in
// place; neither a planted link, a full disk nor an ending signal leaves a
// temporary file behind.
#include "support/output_file.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include "support/process.hpp"

namespace kvmc {

namespace {

using Stage = OutputFailure::Stage;

constexpr std::string_view PARTIAL_MARK = ".kvmc-partial-";  // between the name and the letters
constexpr std::size_t RANDOM_LETTERS = 8;
constexpr int NAME_ATTEMPTS = 100;  // fresh names tried before giving up
constexpr std::string_view LETTERS = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr int MOST_LINKS = 40;         // links followed before a name counts as a loop
constexpr mode_t PARTIAL_MODE = 0600;  // while it is written, before it takes the old mode
constexpr mode_t PERMISSION_BITS = 07777;

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// --- The temporary file and the signals that end the process.

// The path of the one temporary file that exists at a time, made before the
// file is: all a signal handler may do is unlink a path it finds ready. Global
// and mutable because a handler reaches nothing else.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
std::array<char, PATH_MAX> partial_path{};
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
volatile std::sig_atomic_t partial_exists = 0;

constexpr std::array ENDING_SIGNALS = {SIGINT, SIGTERM, SIGHUP};

// Installed with SA_RESETHAND: the signal raised again ends the process by
// it (status 128 + n) as soon as the handler returns.
void remove_partial_and_end(int signal_number) {
  if (partial_exists != 0) ::unlink(partial_path.data());
  ::raise(signal_number);
}

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : ENDING_SIGNALS) sigaddset(&set, signal_number);
  return set;
}

// While it lives, an ending signal removes the temporary file first, and a
// write past the file-size limit fails with EFBIG instead of ending the
// process by SIGXFSZ. A signal the caller ignores stays ignored.
class PartialFileGuard {
 public:
  PartialFileGuard() {
    struct sigaction ours {};
    ours.sa_handler = remove_partial_and_end;
    ours.sa_mask = ending_signals();
    ours.sa_flags = static_cast<int>(SA_RESETHAND);  // the flag is the sign bit
    for (std::size_t i = 0; i < ENDING_SIGNALS.size(); ++i) {
      ::sigaction(ENDING_SIGNALS[i], nullptr, &before_[i]);
      if (before_[i].sa_handler != SIG_IGN) ::sigaction(ENDING_SIGNALS[i], &ours, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &size_limit_before_);
  }
  ~PartialFileGuard() {
    for (std::size_t i = 0; i < ENDING_SIGNALS.size(); ++i) {
      ::sigaction(ENDING_SIGNALS[i], &before_[i], nullptr);
    }
    ::sigaction(SIGXFSZ, &size_limit_before_, nullptr);
  }
  PartialFileGuard(const PartialFileGuard&) = delete;
  PartialFileGuard& operator=(const PartialFileGuard&) = delete;

 private:
  std::array<struct sigaction, ENDING_SIGNALS.size()> before_{};
  struct sigaction size_limit_before_ {};
};

// Holds the ending signals back while it lives, so that the temporary file
// and the path the handler knows come and go together; one that came
// meanwhile is delivered when it ends.
class SignalsHeld {
 public:
  SignalsHeld() {
    const sigset_t set = ending_signals();
    ::sigprocmask(SIG_BLOCK, &set, &before_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_{};
};

// Random letters for a fresh name; the clock and the process id where the
// system has no randomness to give.
std::string random_letters(int attempt) {
  std::array<unsigned char, RANDOM_LETTERS> noise{};
  if (::getrandom(noise.data(), noise.size(), GRND_NONBLOCK) !=
      static_cast<ssize_t>(noise.size())) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    auto seed = static_cast<std::uint64_t>(now.tv_nsec) ^
                (static_cast<std::uint64_t>(::getpid()) << 32) ^
                static_cast<std::uint64_t>(attempt);
    for (unsigned char& byte : noise) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;  // a linear congruential step
      byte = static_cast<unsigned char>(seed >> 56);
    }
  }
  std::string letters;
  for (const unsigned char byte : noise) letters += LETTERS[byte % LETTERS.size()];
  return letters;
}

// `name` + ".kvmc-partial-" + random letters, within `name_max` bytes: the
// output's name is shortened in the temporary's, by whole UTF-8 characters,
// so that any name the folder holds has a temporary name it can hold too.
std::string partial_name(std::string_view name, long name_max, int attempt) {
  const std::size_t tail = PARTIAL_MARK.size() + RANDOM_LETTERS;
  const auto most = static_cast<std::size_t>(name_max);
  std::size_t kept = name.size();
  if (kept + tail > most) {
    kept = most > tail ? most - tail : 0;
    while (kept > 0 && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) --kept;
  }
  return std::string(name.substr(0, kept)) + std::string(PARTIAL_MARK) + random_letters(attempt);
}

// Creates a temporary file in `folder` (empty: the working folder; else it
// ends in '/') under a name no file has (O_EXCL: a link of that name is not
// followed but refused), as the file the handler removes. The descriptor, or
// -1 with errno set.
int create_partial(const std::string& folder, std::string_view name, mode_t mode) {
  const SignalsHeld held;
  long name_max = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  if (name_max <= 0) name_max = NAME_MAX;
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    const std::string path = folder + partial_name(name, name_max, attempt);
    if (path.size() >= partial_path.size()) {
      errno = ENAMETOOLONG;
      return -1;
    }
    std::copy(path.begin(), path.end(), partial_path.begin());
    partial_path[path.size()] = '\0';
    const int fd =
        ::open(partial_path.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      partial_exists = 1;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

void remove_partial() {
  const SignalsHeld held;
  ::unlink(partial_path.data());
  partial_exists = 0;
}

// A temporary file to replace `old`, with its owner and its mode; -1 where
// it cannot be made or given them (an owner only root may give away).
int create_partial_like(const std::string& folder, std::string_view name, const struct stat& old) {
  const int fd = create_partial(folder, name, PARTIAL_MODE);
  if (fd < 0) return -1;
  // The owner first: changing it clears the set-user-ID and set-group-ID bits.
  struct stat made {};
  const bool owned =
      ::fstat(fd, &made) == 0 && ((made.st_uid == old.st_uid && made.st_gid == old.st_gid) ||
                                  ::fchown(fd, old.st_uid, old.st_gid) == 0);
  if (owned && ::fchmod(fd, old.st_mode & PERMISSION_BITS) == 0) return fd;
  ::close(fd);
  remove_partial();
  return -1;
}

// Puts the temporary file in `target`'s place; the system's error number, or
// 0. Over an old file the two are exchanged and the old one, now under the
// temporary name, removed: a rename over a file makes ext4 write the new one
// out there and then, which costs more than a whole compilation, and the
// exchange is as whole a step. Call with the ending signals held.
int put_in_place(const std::string& target, [[maybe_unused]] bool replaces) {
#ifdef RENAME_EXCHANGE
  if (replaces &&
      ::renameat2(AT_FDCWD, partial_path.data(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    if (::unlink(partial_path.data()) == 0) return 0;
    // A folder came in the file's place meanwhile: it goes back, as a rename leaves it.
    const int failure = errno;
    ::renameat2(AT_FDCWD, partial_path.data(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
    return failure;
  }
  // Else no file is there any more, or the file system exchanges none.
#endif
  return ::rename(partial_path.data(), target.c_str()) == 0 ? 0 : errno;
}

// Writes the temporary file and puts it in `target`'s place; removed on failure.
std::optional<OutputFailure> write_partial(int fd, const std::string& target, bool replaces,
                                           std::span<const std::uint8_t> bytes) {
  int failure = write_all(fd, as_text(bytes));
  if (::close(fd) != 0 && failure == 0) failure = errno;
  const SignalsHeld held;
  if (failure == 0) failure = put_in_place(target, replaces);
  if (failure != 0) ::unlink(partial_path.data());
  partial_exists = 0;
  if (failure != 0) return OutputFailure{Stage::WRITE, failure};
  return std::nullopt;
}

// Writes the open file from its start. A regular file is cut to the bytes
// that reached it, at the end rather than when it is opened: ext4 flushes a
// file that was truncated to zero and rewritten on its close, which costs more
// than a whole compilation.
std::optional<OutputFailure> write_in_place(int fd, bool regular_file,
                                            std::span<const std::uint8_t> bytes) {
  int failure = write_all(fd, as_text(bytes));
  if (regular_file) {
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if ((end < 0 || ::ftruncate(fd, end) != 0) && failure == 0) failure = errno;
  }
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) return OutputFailure{Stage::WRITE, failure};
  return std::nullopt;
}

// The name `path` reaches once every symbolic link in its last part is
// followed (a relative link from the link's own folder); it need not exist.
// Nothing, with errno set, for a loop or a link that cannot be read.
std::optional<std::string> follow_links(std::string path) {
  for (int followed = 0; followed <= MOST_LINKS; ++followed) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    std::array<char, PATH_MAX> text{};
    const ssize_t size = ::readlink(path.c_str(), text.data(), text.size());
    if (size < 0) return std::nullopt;
    if (static_cast<std::size_t>(size) == text.size()) {
      errno = ENAMETOOLONG;
      return std::nullopt;
    }
    const std::string_view to(text.data(), static_cast<std::size_t>(size));
    path =
        to.front() == '/' ? std::string(to) : path.substr(0, path.rfind('/') + 1) + std::string(to);
  }
  errno = ELOOP;
  return std::nullopt;
}

bool is_kept(const struct stat& status, std::span<const FileIdentity> kept) {
  return std::find(kept.begin(), kept.end(), identity_of(status)) != kept.end();
}

}  // namespace

int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno != EINTR) return errno;
      continue;
    }
    if (written == 0) return ENOSPC;  // no progress: a full device, never a loop
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

std::optional<OutputFailure> write_output_file(const std::string& path,
                                               std::span<const std::uint8_t> bytes,
                                               std::span<const FileIdentity> kept) {
  const PartialFileGuard guard;
  const std::optional<std::string> target = follow_links(path);
  if (!target) return OutputFailure{Stage::OPEN, errno};
  const std::size_t slash = target->rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target->substr(0, slash + 1);
  const std::string_view name = std::string_view(*target).substr(folder.size());

  struct stat there {};
  if (::lstat(target->c_str(), &there) != 0) {
    if (errno != ENOENT) return OutputFailure{Stage::CREATE, errno};
    // "songs/" names a folder: no file can be made by that name.
    if (name.empty()) return OutputFailure{Stage::CREATE, target->empty() ? ENOENT : EISDIR};
    const int fd = create_partial(folder, name, NEW_FILE_MODE);
    if (fd < 0) return OutputFailure{Stage::CREATE, errno};
    return write_partial(fd, *target, false, bytes);
  }
  if (S_ISDIR(there.st_mode)) return OutputFailure{Stage::OPEN, EISDIR};
  if (is_kept(there, kept)) return OutputFailure{Stage::KEPT, 0};
  // Opened to learn that it may be written, since a rename would pass over
  // it; nothing is truncated, and a kept file is refused once more in case
  // the name changed in between.
  const int fd = ::open(target->c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return OutputFailure{Stage::OPEN, errno};
  if (::fstat(fd, &there) != 0) {
    const int failure = errno;
    ::close(fd);
    return OutputFailure{Stage::OPEN, failure};
  }
  if (is_kept(there, kept)) {
    ::close(fd);
    return OutputFailure{Stage::KEPT, 0};
  }
  // A rename would put a plain file in a device's place, and leave a file's
  // other names with the old bytes.
  if (!S_ISREG(there.st_mode)) return write_in_place(fd, false, bytes);
  if (there.st_nlink > 1) return write_in_place(fd, true, bytes);
  const int partial = create_partial_like(folder, name, there);
  // No temporary file where the folder may not be written, or the owner not
  // given away: the file is written as it is then.
  if (partial < 0) return write_in_place(fd, true, bytes);
  ::close(fd);
  return write_partial(partial, *target, true, bytes);
}

}  // namespace kvmc

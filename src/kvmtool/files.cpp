// POSIX file access, so that every failure has its errno and reason; and the
// output's road: the checks against what is read, and a temporary file that
// neither a planted link, a full disk nor an ending signal leaves behind.
#include "kvmtool/files.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string_view>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "import/mml_writer.hpp"
#include "inspect/annotated.hpp"
#include "kvmtool/kvmtool.hpp"
#include "support/process.hpp"
#include "support/text_out.hpp"

namespace kvmc::tool {

namespace {

constexpr std::size_t FIRST_CHUNK = 4096;                    // for files whose size is not known
constexpr std::size_t KIND_PREFIX = std::size_t{64} * 1024;  // the opening kind_of_file judges
constexpr std::string_view PARTIAL_SUFFIX = ".kvmtool-partial-";
constexpr std::size_t RANDOM_LETTERS = 8;
constexpr int NAME_ATTEMPTS = 100;  // fresh names tried before giving up
constexpr std::string_view LETTERS = "abcdefghijklmnopqrstuvwxyz0123456789";

std::string reason(const char* what, const std::string& path, int error_number) {
  return std::string(what) + " '" + path + "': " + std::strerror(error_number);
}

// Fills the front of `into` from `fd`; how many bytes, or -1 with errno set.
ssize_t read_some(int fd, std::span<std::uint8_t> into) {
  for (;;) {
    const ssize_t got = ::read(fd, into.data(), into.size());
    if (got >= 0 || errno != EINTR) return got;
  }
}

std::string_view kind_name(FileKind kind) {
  switch (kind) {
    case FileKind::MML_SOURCE: return "an MML source";
    case FileKind::SONG_FILE: return "a song file";
    case FileKind::MIDI_FILE: return "a MIDI file";
    case FileKind::WAV_FILE: return "a WAV file";
    case FileKind::SVG_FILE: return "an SVG file";
    case FileKind::OTHER: break;
  }
  return "another kind of file";
}

// The first 64 KiB of the file at `path`, or as much as it holds; nothing
// when it cannot be read. A FIFO is not waited on.
std::vector<std::uint8_t> opening_of(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  std::vector<std::uint8_t> bytes(KIND_PREFIX);
  std::size_t used = 0;
  while (used < bytes.size()) {
    const ssize_t got = read_some(fd, std::span(bytes).subspan(used));
    if (got <= 0) break;
    used += static_cast<std::size_t>(got);
  }
  ::close(fd);
  bytes.resize(used);
  return bytes;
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

// Creates `path` + ".kvmtool-partial-" + random letters, a name no file has
// (O_EXCL: a link of that name is not followed but refused), as the file the
// handler removes. The descriptor, or -1 with errno set. Call with the ending
// signals held.
int create_partial(const std::string& path) {
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    const std::string name = path + std::string(PARTIAL_SUFFIX) + random_letters(attempt);
    if (name.size() >= partial_path.size()) {
      errno = ENAMETOOLONG;
      return -1;
    }
    std::copy(name.begin(), name.end(), partial_path.begin());
    partial_path[name.size()] = '\0';
    const int fd = ::open(partial_path.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          NEW_FILE_MODE);
    if (fd >= 0) {
      partial_exists = 1;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

std::optional<std::string> write_through_temporary(const std::string& path,
                                                   std::span<const std::uint8_t> bytes) {
  const PartialFileGuard guard;
  int fd = -1;
  int failure = 0;
  {
    const SignalsHeld held;
    fd = create_partial(path);
    if (fd < 0) failure = errno;
  }
  if (fd < 0) return reason("cannot create", path, failure);
  failure = write_all(fd, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  if (::close(fd) != 0 && failure == 0) failure = errno;
  const SignalsHeld held;
  if (failure == 0 && ::rename(partial_path.data(), path.c_str()) != 0) failure = errno;
  if (failure != 0) ::unlink(partial_path.data());
  partial_exists = 0;
  if (failure == 0) return std::nullopt;
  return reason("cannot write", path, failure);
}

// A device or a pipe is written as it is: renaming a file over it would put
// a plain file in its place (/dev/null, say, for root).
std::optional<std::string> write_in_place(const std::string& path,
                                          std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return reason("cannot open", path, errno);
  int failure = write_all(fd, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0) return std::nullopt;
  return reason("cannot write", path, failure);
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
    const ssize_t got = read_some(fd, {result.bytes.data() + used, room});
    result.bytes.resize(used + (got > 0 ? static_cast<std::size_t>(got) : 0));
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

FileKind kind_of_file(std::span<const std::uint8_t> opening) {
  if (const FileKind kind = kind_by_opening(opening); kind != FileKind::OTHER) return kind;
  if (std::find(opening.begin(), opening.end(), std::uint8_t{0}) != opening.end()) {
    return FileKind::OTHER;  // no source holds a NUL, as the subcommands take them
  }
  // Music, an entry or a mistake in it: what the compiler takes for MML.
  const AnnotatedSource report = annotate_source(opening);
  const bool music =
      report.has_error() ||
      (report.summary && (!report.summary->channels.empty() || report.summary->w_entries > 0 ||
                          report.summary->a_entries > 0 || report.summary->p_entries > 0));
  return music ? FileKind::MML_SOURCE : FileKind::OTHER;
}

std::optional<std::string> output_refusal(const OutputRequest& request) {
  struct stat output {};
  if (::stat(request.path.c_str(), &output) != 0) return std::nullopt;  // no file there yet
  for (const std::string& input : request.inputs) {
    struct stat status {};
    if (::stat(input.c_str(), &status) == 0 && status.st_dev == output.st_dev &&
        status.st_ino == output.st_ino) {
      return "the output '" + request.path + "' is the input '" + input +
             "' (the same file): nothing is written";
    }
  }
  if (request.force || !S_ISREG(output.st_mode)) return std::nullopt;
  const std::vector<std::uint8_t> opening = opening_of(request.path);
  const FileKind there = kind_of_file(opening);
  const auto refusal = [&](std::string_view not_what) {
    return "the output '" + request.path + "' is " + std::string(kind_name(there)) + ", not " +
           std::string(not_what) + ": nothing is written (--force replaces it)";
  };
  if (there != FileKind::OTHER && there != request.writes) {
    return refusal(kind_name(request.writes));
  }
  // Only import writes MML: what it wrote it may write again, a source of
  // the musician's own it leaves alone.
  if (there == FileKind::MML_SOURCE && !import::written_by_import(opening)) {
    return refusal("one that import wrote");
  }
  return std::nullopt;
}

std::optional<std::string> write_whole_file(const std::string& path,
                                            std::span<const std::uint8_t> bytes) {
  struct stat status {};
  const bool special =
      ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
  return special ? write_in_place(path, bytes) : write_through_temporary(path, bytes);
}

int produce_output(const OutputRequest& request, const Render& render, TextOut& err) {
  if (const auto refusal = output_refusal(request)) {
    err << "kvmtool: " << *refusal << "\n";
    return EXIT_FAILED;
  }
  const std::optional<std::vector<std::uint8_t>> bytes = render();
  if (!bytes) return EXIT_FAILED;
  if (const auto error = write_whole_file(request.path, *bytes)) {
    err << "kvmtool: " << *error << "\n";
    return EXIT_FAILED;
  }
  return EXIT_OK;
}

}  // namespace kvmc::tool

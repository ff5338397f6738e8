// Helpers shared by the tests: hex dumps, temporary folders, files, and
// running the real kvmc executable.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvmc::test {

// Whether AddressSanitizer is built in: it reserves far more address space
// than any small limit allows.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

// "48 4C FF": how byte strings are compared, so a failure shows both dumps.
inline std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    text += DIGITS[byte >> 4];
    text += DIGITS[byte & 0x0F];
  }
  return text;
}

// The smallest whole files of the kinds a musician may hand the compiler by
// mistake: a MIDI file of one empty track, and a WAV file with no samples.
inline const std::string EMPTY_MIDI_FILE(
    "MThd\0\0\0\6\0\0\0\1\0\x60"
    "MTrk\0\0\0\4\0\xFF\x2F\0",
    26);
inline const std::string EMPTY_WAV_FILE(
    "RIFF\x24\0\0\0WAVE"
    "fmt \x10\0\0\0\1\0\1\0\x44\xAC\0\0\x88\x58\1\0\2\0\x10\0"
    "data\0\0\0\0",
    44);

inline std::vector<std::uint8_t> unhex(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  std::string digits;
  for (char c : text) {
    if (c == ' ') continue;
    digits += c;
    if (digits.size() == 2) {
      bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits, nullptr, 16)));
      digits.clear();
    }
  }
  return bytes;
}

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A fresh folder, removed with everything in it when the test ends.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvmc-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file's bytes as a hex dump, to compare with an expected one.
inline std::string file_hex(const std::filesystem::path& path) {
  const std::string bytes = read_file(path);
  return hex({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

struct ProcessResult {
  int status = -1;  // the exit status, or -1 when the process did not exit normally
  std::string out;
  std::string err;
};

// The user a program is run as where root would pass a permission: nobody.
// A test run without root runs it as its own user.
inline constexpr uid_t UNPRIVILEGED_ID = 65534;

enum class Privileges : unsigned char { KEPT, DROPPED };

// In a child process: gives up root for nobody's ids; false where the system
// does not let it. Nothing to do without root.
inline bool drop_root() {
  if (::geteuid() != 0) return true;
  return ::setgroups(0, nullptr) == 0 && ::setgid(UNPRIVILEGED_ID) == 0 &&
         ::setuid(UNPRIVILEGED_ID) == 0;
}

// Whether a program can be run without root: always where the tests run
// without it; as root where the ids can be dropped.
// `executables` are the programs it is to run: a build in a folder closed to
// others (a clone made by mktemp -d as root) cannot be run so.
inline bool can_drop_root(std::initializer_list<const char*> executables = {}) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!drop_root()) ::_exit(1);
    for (const char* executable : executables) {
      if (::access(executable, X_OK) != 0) ::_exit(1);
    }
    ::_exit(0);
  }
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

// The ids of the files a program run with `privileges` makes.
inline uid_t user_of(Privileges privileges) {
  return privileges == Privileges::DROPPED && ::geteuid() == 0 ? UNPRIVILEGED_ID : ::geteuid();
}
inline gid_t group_of(Privileges privileges) {
  return privileges == Privileges::DROPPED && ::geteuid() == 0 ? UNPRIVILEGED_ID : ::getegid();
}

// Gives `dir` and what it holds to the user a program without root runs as,
// but for what a test has given another owner already.
inline void hand_over(const std::filesystem::path& dir) {
  if (::geteuid() != 0) return;
  const auto give = [](const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && status.st_uid == 0) {
      ::lchown(path.c_str(), UNPRIVILEGED_ID, UNPRIVILEGED_ID);
    }
  };
  give(dir);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) give(entry.path());
}

// Runs `program` with `arguments` in the folder `cwd`, capturing both output
// streams. `limit_kib`, when set, caps the address space (ulimit -v);
// DROPPED runs it without root (status 126 where that cannot be).
inline ProcessResult run_process(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const std::filesystem::path& cwd, long limit_kib = 0,
                                 Privileges privileges = Privileges::KEPT) {
  const std::filesystem::path out_path = cwd / ".stdout";
  const std::filesystem::path err_path = cwd / ".stderr";
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (privileges == Privileges::DROPPED && !drop_root()) ::_exit(126);
    if (limit_kib > 0) {
      const std::string command =
          "ulimit -v " + std::to_string(limit_kib) + " && exec \"$0\" \"$@\"";
      std::vector<const char*> argv = {"/bin/sh", "-c", command.c_str(), program.c_str()};
      for (const auto& argument : arguments) argv.push_back(argument.c_str());
      argv.push_back(nullptr);
      ::execv("/bin/sh", const_cast<char* const*>(argv.data()));
    } else {
      std::vector<const char*> argv = {program.c_str()};
      for (const auto& argument : arguments) argv.push_back(argument.c_str());
      argv.push_back(nullptr);
      ::execv(program.c_str(), const_cast<char* const*>(argv.data()));
    }
    ::_exit(127);
  }
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  ProcessResult result;
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  std::filesystem::remove(out_path);
  std::filesystem::remove(err_path);
  return result;
}

// Starts `program` with `arguments` in the folder `cwd` and returns its
// process id: standard input from the file `in` (none when empty), standard
// output to `out_fd` (the file `cwd`/.stdout when -1), standard error to
// `cwd`/.stderr. Wait for it with wait_process.
inline pid_t start_process(const std::string& program, const std::vector<std::string>& arguments,
                           const std::filesystem::path& cwd, const std::filesystem::path& in = {},
                           int out_fd = -1) {
  const std::filesystem::path out_path = cwd / ".stdout";
  const std::filesystem::path err_path = cwd / ".stderr";
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    const int input = in.empty() ? ::open("/dev/null", O_RDONLY) : ::open(in.c_str(), O_RDONLY);
    const int out =
        out_fd >= 0 ? out_fd : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(input, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<const char*> argv = {program.c_str()};
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    ::execv(program.c_str(), const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  return pid;
}

// The raw status of a process started by start_process, once it has ended.
inline int wait_process(pid_t pid) {
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  return wait_status;
}

// A stand-in inside `dir` for the host's device /dev/`name` (null, full,
// zero), for a test that gives a device to a program as an output. Where the
// system lets us (as root) it is a node of the same device, else a symbolic
// link to it; either way a faulty write road replaces the stand-in in the
// test's own folder, never the machine's device.
inline std::filesystem::path device_in(const std::filesystem::path& dir, std::string_view name) {
  const std::filesystem::path host = std::filesystem::path("/dev") / name;
  const std::filesystem::path stand_in = dir / name;
  struct stat device {};
  if (::stat(host.c_str(), &device) == 0 && S_ISCHR(device.st_mode) &&
      ::mknod(stand_in.c_str(), S_IFCHR | 0666, device.st_rdev) == 0) {
    return stand_in;
  }
  std::filesystem::create_symlink(host, stand_in);
  return stand_in;
}

// Runs the kvmc built with these tests.
inline ProcessResult run_kvmc_process(const std::vector<std::string>& arguments,
                                      const std::filesystem::path& cwd, long limit_kib = 0,
                                      Privileges privileges = Privileges::KEPT) {
  return run_process(KVMC_EXECUTABLE, arguments, cwd, limit_kib, privileges);
}

}  // namespace kvmc::test

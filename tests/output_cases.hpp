// What a user may have where a program writes its file, and what must be
// there after the run: one table for kvmc's song file and kvmtool's outputs,
// each program with its own messages. Every name in the test's folder is
// compared before and after, so a file replaced, split, left beside or lost
// shows in one dump.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.hpp"

namespace kvmc::test {

// One name in a folder as its user sees it.
struct TreeEntry {
  std::string kind;  // file, folder, link, fifo, device
  mode_t mode = 0;
  uid_t user = 0;
  gid_t group = 0;
  nlink_t names = 0;
  std::string bytes;  // a file's bytes as hex, a link's target
};

using Tree = std::map<std::string, TreeEntry>;

inline Tree tree_of(const std::filesystem::path& dir) {
  Tree tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    struct stat status {};
    if (::lstat(entry.path().c_str(), &status) != 0) continue;
    TreeEntry seen{"device",      status.st_mode & 07777, status.st_uid,
                   status.st_gid, status.st_nlink,        ""};
    if (S_ISREG(status.st_mode)) {
      seen.kind = "file";
      seen.bytes = file_hex(entry.path());
    } else if (S_ISDIR(status.st_mode)) {
      seen.kind = "folder";
      seen.names = 0;  // counts the folders in it, which the table shows anyway
    } else if (S_ISLNK(status.st_mode)) {
      seen = {"link", 0, status.st_uid, status.st_gid, 1, std::filesystem::read_symlink(entry)};
    } else if (S_ISFIFO(status.st_mode)) {
      seen.kind = "fifo";
    }
    tree[entry.path().lexically_relative(dir).string()] = seen;
  }
  return tree;
}

inline std::string dump(const Tree& tree) {
  std::string text;
  for (const auto& [name, entry] : tree) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(entry.mode));
    text += name + ": " + entry.kind + " " + mode + " " + std::to_string(entry.user) + ":" +
            std::to_string(entry.group) + " x" + std::to_string(entry.names) + " " + entry.bytes +
            "\n";
  }
  return text;
}

// Set-ups, each inside the test's folder.
inline void old_file(const std::filesystem::path& path, const std::string& bytes, mode_t mode) {
  write_file(path, bytes);
  ::chmod(path.c_str(), mode);
}
inline void folder(const std::filesystem::path& path, mode_t mode = 0755) {
  std::filesystem::create_directory(path);
  ::chmod(path.c_str(), mode);
}

using SetUp = std::function<void(const std::filesystem::path& dir, const std::string& old)>;

struct OutputCase {
  const char* label;
  std::string output;  // the name the program is given
  SetUp set_up;
  std::vector<std::string> new_names;  // where the new bytes must be: every name of the file
  std::string_view kvmc_err;           // empty: written
  std::string_view kvmtool_err;
  Privileges privileges = Privileges::KEPT;  // DROPPED: root would pass the permission at stake
  bool set_up_by_root = false;               // owners only root can give
};

constexpr std::string_view CANT_OPEN_OUT = "Can't open out-file\n";

// The source each row's program reads, as tune.mml beside the output.
constexpr std::string_view OUTPUT_TUNE = "#0 t150 l8 o5 c d e f g\n";

inline std::vector<OutputCase> output_cases() {
  const std::string long_name(255, 'n');
  std::string long_letters;  // 254 bytes of two-byte letters and one more
  for (int i = 0; i < 127; ++i) long_letters += "\xC3\xA9";
  long_letters += "x";
  const auto nothing = [](const std::filesystem::path&, const std::string&) {};
  using Dir = const std::filesystem::path&;
  using Old = const std::string&;
  return {
      {"a new file", "out", nothing, {"out"}, "", ""},
      {"an old file of mode 600",
       "out",
       [](Dir dir, Old old) { old_file(dir / "out", old, 0600); },
       {"out"},
       "",
       ""},
      {"an old file of another owner",
       "out",
       [](Dir dir, Old old) {
         old_file(dir / "out", old, 0640);
         ::chown((dir / "out").c_str(), 1234, 4321);
       },
       {"out"},
       "",
       "",
       Privileges::KEPT,
       true},
      {"a link to a file in another folder",
       "out",
       [](Dir dir, Old old) {
         folder(dir / "assets");
         old_file(dir / "assets/tune", old, 0640);
         std::filesystem::create_symlink("assets/tune", dir / "out");
       },
       {"assets/tune"},
       "",
       ""},
      {"links in a chain, each relative to its own folder",
       "out",
       [](Dir dir, Old old) {
         folder(dir / "assets");
         folder(dir / "links");
         old_file(dir / "assets/tune", old, 0644);
         std::filesystem::create_symlink("../assets/tune", dir / "links/tune");
         std::filesystem::create_symlink("links/tune", dir / "out");
       },
       {"assets/tune"},
       "",
       ""},
      {"a link to a file not there yet",
       "out",
       [](Dir dir, Old) {
         folder(dir / "assets");
         std::filesystem::create_symlink("assets/tune", dir / "out");
       },
       {"assets/tune"},
       "",
       ""},
      {"a link to a folder",
       "out",
       [](Dir dir, Old) {
         folder(dir / "assets");
         std::filesystem::create_symlink("assets", dir / "out");
       },
       {},
       CANT_OPEN_OUT,
       "kvmtool: the output 'out' is a folder: nothing is written\n"},
      {"a folder",
       "assets",
       [](Dir dir, Old) { folder(dir / "assets"); },
       {},
       CANT_OPEN_OUT,
       "kvmtool: the output 'assets' is a folder: nothing is written\n"},
      {"a folder named with its slash",
       "assets/",
       [](Dir dir, Old) { folder(dir / "assets"); },
       {},
       CANT_OPEN_OUT,
       "kvmtool: the output 'assets/' is a folder: nothing is written\n"},
      {"a name with a slash where no folder is",
       "out/",
       nothing,
       {},
       CANT_OPEN_OUT,
       "kvmtool: cannot create 'out/': Is a directory\n"},
      {"a link to itself",
       "out",
       [](Dir dir, Old) { std::filesystem::create_symlink("out", dir / "out"); },
       {},
       CANT_OPEN_OUT,
       "kvmtool: cannot open 'out': Too many levels of symbolic links\n"},
      {"a folder not there",
       "nowhere/out",
       nothing,
       {},
       CANT_OPEN_OUT,
       "kvmtool: cannot create 'nowhere/out': No such file or directory\n"},
      {"a file with two names",
       "out",
       [](Dir dir, Old old) {
         old_file(dir / "out", old, 0644);
         std::filesystem::create_hard_link(dir / "out", dir / "other");
       },
       {"out", "other"},
       "",
       ""},
      {"a name of 255 bytes", long_name, nothing, {long_name}, "", ""},
      {"a name of 255 bytes over an old file",
       long_name,
       [long_name](Dir dir, Old old) { old_file(dir / long_name, old, 0644); },
       {long_name},
       "",
       ""},
      {"a name of 255 bytes, most in two-byte letters",
       long_letters,
       nothing,
       {long_letters},
       "",
       ""},
      {"a device", "null", [](Dir dir, Old) { device_in(dir, "null"); }, {}, "", ""},
      {"a FIFO with a reader",
       "pipe",
       [](Dir dir, Old) { ::mkfifo((dir / "pipe").c_str(), 0644); },
       {},
       "",
       ""},
      // Run without root, which passes every permission.
      {"an old file of mode 640, by its owner",
       "out",
       [](Dir dir, Old old) { old_file(dir / "out", old, 0640); },
       {"out"},
       "",
       "",
       Privileges::DROPPED},
      {"a writable file in a folder that may not be written",
       "ro/out",
       [](Dir dir, Old old) {
         folder(dir / "ro");
         old_file(dir / "ro/out", old, 0644);
         ::chmod((dir / "ro").c_str(), 0555);
       },
       {"ro/out"},
       "",
       "",
       Privileges::DROPPED},
      {"a link to a writable file in a folder that may not be written",
       "out",
       [](Dir dir, Old old) {
         folder(dir / "ro");
         old_file(dir / "ro/tune", old, 0644);
         ::chmod((dir / "ro").c_str(), 0555);
         std::filesystem::create_symlink("ro/tune", dir / "out");
       },
       {"ro/tune"},
       "",
       "",
       Privileges::DROPPED},
      {"a new file in a folder that may not be written",
       "ro/out",
       [](Dir dir, Old) { folder(dir / "ro", 0555); },
       {},
       CANT_OPEN_OUT,
       "kvmtool: cannot create 'ro/out': Permission denied\n",
       Privileges::DROPPED},
      {"a file that may not be written",
       "out",
       [](Dir dir, Old old) { old_file(dir / "out", old, 0444); },
       {},
       CANT_OPEN_OUT,
       "kvmtool: cannot open 'out': Permission denied\n",
       Privileges::DROPPED},
      {"a file of a group its owner is not in",  // the owner cannot be kept by a rename
       "out",
       [](Dir dir, Old old) {
         old_file(dir / "out", old, 0664);
         ::chown((dir / "out").c_str(), UNPRIVILEGED_ID, 4321);
       },
       {"out"},
       "",
       "",
       Privileges::DROPPED,
       true},
  };
}

// A program as the table runs it: `run` writes the output named in `dir`.
struct OutputProgram {
  std::function<ProcessResult(const std::filesystem::path& dir, const std::string& output,
                              Privileges privileges)>
      run;
  std::string old_bytes;  // what an old output holds
  std::string new_bytes;  // what the run writes
  std::string_view OutputCase::*err;
};

// Runs the rows of the table with `privileges`; a row that cannot be set up
// here is named on standard output. Skips the test where root is the only
// user and its ids cannot be dropped, or where the programs lie in a folder
// that user may not enter.
inline void check_output_cases(const OutputProgram& program, Privileges privileges) {
  if (privileges == Privileges::DROPPED && !can_drop_root({KVMC_EXECUTABLE, KVMTOOL_EXECUTABLE})) {
    GTEST_SKIP() << "root only, and without root the programs cannot be run here (ids that "
                    "cannot be dropped, or a folder above the build closed to others)";
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  for (const OutputCase& c : output_cases()) {
    if (c.privileges != privileges) continue;
    if (c.set_up_by_root && ::geteuid() != 0) {
      std::cout << "skipped without root: " << c.label << "\n";
      continue;
    }
    SCOPED_TRACE(c.label);
    TempDir dir;
    write_file(dir / "tune.mml", OUTPUT_TUNE);
    c.set_up(dir.path(), program.old_bytes);
    if (privileges == Privileges::DROPPED) hand_over(dir.path());
    // A FIFO's reader is there before the writer, and takes what fits in the pipe.
    const int reader = std::filesystem::is_fifo(dir / "pipe")
                           ? ::open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK)
                           : -1;
    Tree expected = tree_of(dir.path());

    const ProcessResult result = program.run(dir.path(), c.output, privileges);
    std::string piped;
    if (reader >= 0) {
      char chunk[4096];
      for (ssize_t got; (got = ::read(reader, chunk, sizeof chunk)) > 0;) {
        piped.append(chunk, static_cast<std::size_t>(got));
      }
      ::close(reader);
    }
    const Tree after = tree_of(dir.path());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      if (entry.symlink_status().type() == std::filesystem::file_type::directory) {
        ::chmod(entry.path().c_str(), 0755);
      }
    }

    const std::string_view err = c.*program.err;
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(result.status, err.empty() ? 0 : 1);
    EXPECT_EQ(result.out, "");
    const std::string new_hex = hex(as_bytes(program.new_bytes));
    for (const std::string& name : c.new_names) {
      const auto there = expected.find(name);
      if (there != expected.end()) {
        there->second.bytes = new_hex;
      } else {
        expected[name] = {"file", 0666 & ~mask, user_of(privileges), group_of(privileges),
                          1,      new_hex};
      }
    }
    EXPECT_EQ(dump(after), dump(expected));
    if (reader >= 0) {
      EXPECT_EQ(hex(as_bytes(piped)), err.empty() ? new_hex : "");
    }
  }
}

}  // namespace kvmc::test

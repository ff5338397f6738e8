// The one road by which the programs write a file they make: the bytes reach
// a temporary file beside the output, which is renamed over it only once
// every byte is written, so a failure or an ending signal leaves the old file
// byte for byte as it was. What the user had stays as it was: a symbolic
// link keeps pointing where it did, a file keeps its mode and owner, a file
// with several names is written where all of them see it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/file_identity.hpp"

namespace kvmc {

// Writes all of `text` to `fd`, going on after interruptions; the system's
// error number when it cannot, else 0. It allocates nothing.
int write_all(int fd, std::string_view text);

// Why an output was not written, and the system's error number with it.
struct OutputFailure {
  enum class Stage : std::uint8_t {
    CREATE,  // no file was there and none could be made (EISDIR: the name is a folder's)
    OPEN,    // the file there may not be written (EISDIR: it is a folder)
    KEPT,    // the file there is one the caller keeps; error is 0
    WRITE,   // the bytes did not all arrive
  };
  Stage stage;
  int error;
};

// Writes `bytes` as the file `path` names, nothing touched before it is known
// to be writable:
// - a symbolic link is followed to the file it names (made there when it
//   names none yet), and that file is replaced; the link stays;
// - a regular file is replaced by a temporary file made afresh in its folder
//   (never through a link or over a file already there), given its mode and
//   owner and renamed over it once written and closed. Where that cannot be
//   (the folder may not be written, the owner may not be given away) and
//   where the file has more than one name, it is written in place and cut to
//   the bytes written: every name sees the new bytes, and a failure leaves
//   what was written;
// - a device or a pipe is written in place;
// - a folder, a file in `kept` (by the name or a link), or a file that may
//   not be written is refused, and nothing is touched.
// While it writes, a write past the file-size limit fails instead of ending
// the process, and SIGINT, SIGTERM or SIGHUP first remove the temporary file,
// then end the process by that signal. Not for two threads at once.
std::optional<OutputFailure> write_output_file(const std::string& path,
                                               std::span<const std::uint8_t> bytes,
                                               std::span<const FileIdentity> kept = {});

}  // namespace kvmc

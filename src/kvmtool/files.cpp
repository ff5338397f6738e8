// POSIX file access, so that every failure has its errno and reason; and the
// output's checks against what is read before it goes the programs' one road
// for a file they write.
#include "kvmtool/files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "import/mml_writer.hpp"
#include "inspect/annotated.hpp"
#include "kvmtool/kvmtool.hpp"
#include "support/output_file.hpp"
#include "support/process.hpp"
#include "support/text_out.hpp"

namespace kvmc::tool {

namespace {

constexpr std::size_t FIRST_CHUNK = 4096;                    // for files whose size is not known
constexpr std::size_t KIND_PREFIX = std::size_t{64} * 1024;  // the opening kind_of_file judges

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

std::string folder_refusal(const std::string& path) {
  return "the output '" + path + "' is a folder: nothing is written";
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
  // Before anything is rendered: a folder, or a link to one, is never written.
  if (S_ISDIR(output.st_mode)) return folder_refusal(request.path);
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
  using Stage = OutputFailure::Stage;
  const std::optional<OutputFailure> failure = write_output_file(path, bytes);
  if (!failure) return std::nullopt;
  if (failure->stage == Stage::OPEN && failure->error == EISDIR) {
    return folder_refusal(path);
  }
  switch (failure->stage) {
    case Stage::CREATE: return reason("cannot create", path, failure->error);
    case Stage::OPEN: return reason("cannot open", path, failure->error);
    case Stage::KEPT:  // none asked for: output_refusal has compared the inputs
    case Stage::WRITE: break;
  }
  return reason("cannot write", path, failure->error);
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

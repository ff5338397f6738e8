// The song file laid out and written into memory, then to its file.
#include "driver/song_output.hpp"

#include <span>

#include "compile/compile.hpp"
#include "songfile/writer.hpp"
#include "support/error.hpp"
#include "support/output_file.hpp"

namespace kvmc {

void save_song_file(const std::string& path, const SongModel& model,
                    const std::optional<FileIdentity>& source) {
  // The layout is finished in memory before `path` is handed on, so an exception thrown here
  // leaves the file there untouched.
  MemorySink song;
  write_song_file(model, song);
  // Views the caller's optional in place, as one identity or none, so `source` must outlive the
  // write.
  const std::span<const FileIdentity> kept =
      source ? std::span<const FileIdentity>(&*source, 1) : std::span<const FileIdentity>();
  // Any failure stage other than WRITE ends as "Can't open out-file".
  const std::optional<OutputFailure> failure = write_output_file(path, song.bytes(), kept);
  if (!failure) return;
  fatal(failure->stage == OutputFailure::Stage::WRITE ? Message::FILE_WRITE_ERROR
                                                      : Message::CANT_OPEN_OUT);
}

}  // namespace kvmc

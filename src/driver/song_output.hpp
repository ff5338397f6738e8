// The song file on disk: made in memory once the whole source has compiled,
// then written by the road every program of the family writes a file by.
#pragma once

#include <optional>
#include <string>

#include "source/song_model.hpp"
#include "support/file_identity.hpp"

namespace kvmc {

// Writes the song file of `model` as `path`. "Can't open out-file\n" when it
// cannot be made or opened for writing, and when `path` names the file
// `source` is (by the same name, a hard or a symbolic link): the source is
// then left as it was. "@@@File write error\n" when its bytes do not all
// arrive: the file there before is then as it was, unless it was written in
// place (a device, a pipe, a file with several names, a file in a folder that
// may not be written).
void save_song_file(const std::string& path, const SongModel& model,
                    const std::optional<FileIdentity>& source);

}  // namespace kvmc

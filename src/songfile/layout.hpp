// The layout stage: works out every item size, table size and offset from
// the finished song model before a byte is written, so the writer can go
// front to back in one pass. No I/O happens here.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "songfile/format.hpp"
#include "source/song_model.hpp"

namespace kvmc {

// The four directories; a table without entries has none.
struct SongDirectories {
  std::optional<TableDirectory> w_directory;
  std::optional<TableDirectory> a_directory;
  std::optional<TableDirectory> p_directory;
  std::optional<TableDirectory> s_directory;
};

// A W, A or P directory for `list`, or none for an empty list; sets each entry's size.
std::optional<TableDirectory> build_table(RecordList<Definition>& list, std::uint8_t type_letter);

// Sets each score's channel count, mask and code offsets.
void place_score_channels(RecordList<Score>& list);

// The S directory, or none for an empty list; sets each score's size.
std::optional<TableDirectory> build_score_table(RecordList<Score>& list, std::uint8_t type_letter);

// All of the above in their order.
SongDirectories lay_out_song(SongModel& model);

// A text's length plus its terminating NUL.
std::uint32_t stored_length(std::string_view text);

}  // namespace kvmc

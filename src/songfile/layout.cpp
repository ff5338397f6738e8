// Sizes are computed in 32 bits and cut to their field's width only when
// stored; within the compiler's limits only an entry's id loses bits.
#include "songfile/layout.hpp"

#include "driver/wrap.hpp"

namespace kvmc {

namespace {

// An item is stored at an even length: one fill byte behind an odd one.
std::uint32_t even_size(std::uint32_t length) {
  return (length & 1u) != 0 ? length + 1 : length;
}

std::uint32_t item_length(const Definition& entry) {
  return static_cast<std::uint32_t>(entry.data.size());
}

std::uint32_t item_length(const Score& score) {
  std::uint32_t length = SCORE_HEAD_SIZE + stored_length(score.name);
  for (const auto& channel : score.channels) {
    if (channel) length += static_cast<std::uint32_t>(channel->write_pos);
  }
  return length;
}

// The directory of a table whose items are the records of `list`, in list order.
template <class Record>
std::optional<TableDirectory> build_directory(RecordList<Record>& list, std::uint8_t type_letter) {
  std::uint32_t directory_size = DIRECTORY_HEAD_SIZE;
  std::uint32_t items_total = 0;
  for (Record& record : list) {
    record.size = even_size(item_length(record));
    directory_size += DIRECTORY_ENTRY_SIZE;
    items_total += record.size;
  }
  if (list.empty()) return std::nullopt;
  // The entry count is one byte; the source reader stops at 255 definitions.
  if (list.size() > MAX_TABLE_ENTRIES) fatal(message::TOO_MANY_DEFINITIONS);

  TableDirectory directory;
  directory.type_letter = type_letter;
  directory.entry_count = static_cast<std::uint8_t>(list.size());
  directory.table_paragraphs =
      low_word((directory_size + items_total + PARAGRAPH_SIZE - 1) / PARAGRAPH_SIZE);
  alloc_or_die([&] { directory.entries.reserve(list.size()); });
  std::uint32_t offset = directory_size;
  for (const Record& record : list) {
    directory.entries.push_back({low_byte(record.id),
                                 static_cast<std::uint8_t>(offset % PARAGRAPH_SIZE),
                                 low_word(offset / PARAGRAPH_SIZE)});
    offset += record.size;
  }
  return directory;
}

}  // namespace

std::uint32_t stored_length(std::string_view text) {
  return static_cast<std::uint32_t>(text.size()) + 1;
}

std::optional<TableDirectory> build_table(RecordList<Definition>& list, std::uint8_t type_letter) {
  return build_directory(list, type_letter);
}

std::optional<TableDirectory> build_score_table(RecordList<Score>& list, std::uint8_t type_letter) {
  return build_directory(list, type_letter);
}

void place_score_channels(RecordList<Score>& list) {
  for (Score& score : list) {
    score.channel_count = 0;
    score.channel_mask = 0;
    std::uint32_t position = SCORE_HEAD_SIZE + stored_length(score.name);
    for (std::size_t n = 0; n < CHANNEL_COUNT; ++n) {
      const auto& channel = score.channels[n];
      score.channel_offsets[n] = 0;
      if (!channel) continue;
      ++score.channel_count;
      score.channel_mask = static_cast<std::uint8_t>(score.channel_mask | (1u << n));
      score.channel_offsets[n] = low_word(position);
      position += static_cast<std::uint32_t>(channel->write_pos);
    }
  }
}

SongDirectories lay_out_song(SongModel& model) {
  SongDirectories directories;
  directories.w_directory = build_table(model.w_list, W_TABLE_LETTER);
  directories.a_directory = build_table(model.a_list, A_TABLE_LETTER);
  directories.p_directory = build_table(model.p_list, P_TABLE_LETTER);
  place_score_channels(model.score_list);
  directories.s_directory = build_score_table(model.score_list, S_TABLE_LETTER);
  return directories;
}

}  // namespace kvmc

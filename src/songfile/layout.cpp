// Sizes are computed in 32 bits and cut to their field's width only when
// stored; within the compiler's limits only an entry's id loses bits.
#include "songfile/layout.hpp"

#include "support/narrow.hpp"

namespace kvmc {

namespace {

// An item is stored at an even length: one fill byte behind an odd one.
std::uint32_t even_size(std::uint32_t length) {
  return (length + 1) & ~std::uint32_t{1};
}

std::uint32_t item_length(const ItemContent& entry) {
  return static_cast<std::uint32_t>(entry.data.size());
}

std::uint32_t item_length(const ScoreContent& score) {
  std::uint32_t length = SCORE_HEAD_SIZE + stored_length(score.name);
  for (const auto& channel : score.channels) {
    if (channel) length += static_cast<std::uint32_t>(channel->size());
  }
  return length;
}

// The directory of a table whose items are `records`, in their order.
template <class Record>
std::optional<TableDirectory> build_directory(std::span<const Record> records,
                                              std::uint8_t type_letter) {
  if (records.empty()) return std::nullopt;
  const std::uint32_t directory_size =
      DIRECTORY_HEAD_SIZE + DIRECTORY_ENTRY_SIZE * static_cast<std::uint32_t>(records.size());
  std::uint32_t items_total = 0;
  for (const Record& record : records) items_total += even_size(item_length(record));

  TableDirectory directory;
  directory.type_letter = type_letter;
  directory.entry_count = low_byte(static_cast<std::int64_t>(records.size()));
  directory.table_paragraphs =
      low_word((directory_size + items_total + PARAGRAPH_SIZE - 1) / PARAGRAPH_SIZE);
  directory.entries.reserve(records.size());
  std::uint32_t offset = directory_size;
  for (const Record& record : records) {
    directory.entries.push_back({low_byte(record.id),
                                 static_cast<std::uint8_t>(offset % PARAGRAPH_SIZE),
                                 low_word(offset / PARAGRAPH_SIZE)});
    offset += even_size(item_length(record));
  }
  return directory;
}

// A W, A or P directory for `entries`, or none when there are none.
std::optional<TableDirectory> build_table(std::span<const ItemContent> entries,
                                          std::uint8_t type_letter) {
  return build_directory(entries, type_letter);
}

// The S directory, or none when there are no scores.
std::optional<TableDirectory> build_score_table(std::span<const ScoreContent> scores,
                                                std::uint8_t type_letter) {
  return build_directory(scores, type_letter);
}

// A score's channel count, mask and code offsets, with its name.
ScoreHead place_score_channels(const ScoreContent& score) {
  ScoreHead head;
  head.name = score.name;
  std::uint32_t position = SCORE_HEAD_SIZE + stored_length(score.name);  // behind the name
  for (std::size_t n = 0; n < CHANNEL_COUNT; ++n) {
    const auto& channel = score.channels[n];
    if (!channel) continue;
    ++head.channel_count;
    head.channel_mask = static_cast<std::uint8_t>(head.channel_mask | (1u << n));
    head.channel_offsets[n] = low_word(position);
    position += static_cast<std::uint32_t>(channel->size());
  }
  return head;
}

std::optional<DefinitionTable> lay_out_table(std::span<const ItemContent> entries,
                                             std::uint8_t type_letter) {
  std::optional<TableDirectory> directory = build_table(entries, type_letter);
  if (!directory) return std::nullopt;
  DefinitionTable table{std::move(*directory), {}};
  table.items.reserve(entries.size());
  for (const ItemContent& entry : entries) table.items.push_back(entry.data);
  return table;
}

}  // namespace

SongLayout lay_out_song(const SongContent& content) {
  SongLayout layout;
  layout.title = content.title;
  layout.w_table = lay_out_table(content.w_entries, W_TABLE_LETTER);
  layout.a_table = lay_out_table(content.a_entries, A_TABLE_LETTER);
  layout.p_table = lay_out_table(content.p_entries, P_TABLE_LETTER);
  if (std::optional<TableDirectory> directory = build_score_table(content.scores, S_TABLE_LETTER)) {
    ScoreTable table{std::move(*directory), {}};
    table.items.reserve(content.scores.size());
    for (const ScoreContent& score : content.scores) {
      table.items.push_back({place_score_channels(score), score.channels});
    }
    layout.s_table = std::move(table);
  }

  // The tables follow the title's paragraphs in the order W, A, P, S.
  SongHeader& header = layout.header;
  std::uint32_t paragraph = (static_cast<std::uint32_t>(SONG_HEADER_SIZE) +
                             stored_length(content.title) + PARAGRAPH_SIZE - 1) /
                            PARAGRAPH_SIZE;
  const std::array<const TableDirectory*, 4> directories = {
      layout.w_table ? &layout.w_table->directory : nullptr,
      layout.a_table ? &layout.a_table->directory : nullptr,
      layout.p_table ? &layout.p_table->directory : nullptr,
      layout.s_table ? &layout.s_table->directory : nullptr};
  for (std::size_t i = 0; i < directories.size(); ++i) {
    if (directories[i] == nullptr) continue;
    header.*TABLE_OFFSET_FIELDS[i] = low_word(paragraph);
    paragraph += directories[i]->table_paragraphs;
  }
  header.file_paragraphs = low_word(paragraph);
  return layout;
}

}  // namespace kvmc

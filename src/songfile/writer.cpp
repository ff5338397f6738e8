// One sequential pass: header, title, fill, then the W, A, P and S tables.
// The offsets in the header were computed by the layout before any byte is
// written, and the fill rules make the tables land exactly there.
#include "songfile/writer.hpp"

#include <array>

#include "driver/fatal.hpp"
#include "driver/wrap.hpp"

namespace kvmc {

void SongWriter::write_block(std::span<const std::uint8_t> block) {
  if (!block.empty() && !sink_.write(block)) fatal(message::FILE_WRITE_ERROR);
  output_position_ += static_cast<std::uint32_t>(block.size());
}

void SongWriter::pad_output(std::uint32_t alignment) {
  const std::uint32_t remainder = output_position_ % alignment;
  if (remainder == 0) return;
  constexpr std::array<std::uint8_t, 1> fill = {FILL_BYTE};
  for (std::uint32_t i = remainder; i < alignment; ++i) {
    if (!sink_.write(fill)) fatal(message::FILE_WRITE_ERROR);
    ++output_position_;
  }
}

void write_table(SongWriter& writer, const std::optional<TableDirectory>& directory,
                 const RecordList<Definition>& list) {
  if (!directory) return;
  writer.write_block(encode_directory(*directory));
  for (const Definition& entry : list) {
    writer.write_block(entry.data);
    writer.pad_output(ITEM_ALIGNMENT);
  }
  writer.pad_output(PARAGRAPH_SIZE);
}

void write_score_table(SongWriter& writer, const std::optional<TableDirectory>& directory,
                       const RecordList<Score>& list) {
  if (!directory) return;
  writer.write_block(encode_directory(*directory));
  for (const Score& score : list) {
    std::vector<std::uint8_t> head(SCORE_HEAD_SIZE + stored_length(score.name));
    head[0] = score.channel_count;
    head[1] = score.channel_mask;
    for (std::size_t n = 0; n < CHANNEL_COUNT; ++n) {
      put_u16(&head[2 + 2 * n], score.channel_offsets[n]);
    }
    std::copy(score.name.begin(), score.name.end(), head.begin() + SCORE_HEAD_SIZE);
    writer.write_block(head);  // the name's NUL is the vector's last, zeroed byte
    for (const auto& channel : score.channels) {
      if (channel) writer.write_block(channel->event_code());
    }
    writer.pad_output(ITEM_ALIGNMENT);
  }
  writer.pad_output(PARAGRAPH_SIZE);
}

void write_song(SongHeader& header, std::string_view title, const SongDirectories& directories,
                const SongModel& model, ByteSink& sink) {
  header = SongHeader{};  // magic and fixed values; no table yet
  std::uint32_t paragraph =
      (static_cast<std::uint32_t>(SONG_HEADER_SIZE) + stored_length(title) + PARAGRAPH_SIZE - 1) /
      PARAGRAPH_SIZE;
  const auto place = [&](const std::optional<TableDirectory>& directory, std::uint16_t& offset) {
    if (!directory) return;
    offset = low_word(paragraph);
    paragraph += directory->table_paragraphs;
  };
  place(directories.w_directory, header.w_table_offset);
  place(directories.a_directory, header.a_table_offset);
  place(directories.p_directory, header.p_table_offset);
  place(directories.s_directory, header.s_table_offset);
  header.file_paragraphs = low_word(paragraph);

  SongWriter writer(sink);
  writer.write_block(encode_header(header));
  std::vector<std::uint8_t> title_bytes(title.begin(), title.end());
  title_bytes.push_back(0);
  writer.write_block(title_bytes);
  writer.pad_output(PARAGRAPH_SIZE);
  write_table(writer, directories.w_directory, model.w_list);
  write_table(writer, directories.a_directory, model.a_list);
  write_table(writer, directories.p_directory, model.p_list);
  write_score_table(writer, directories.s_directory, model.score_list);
}

}  // namespace kvmc

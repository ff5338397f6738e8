// One sequential pass: header, title, fill, then the W, A, P and S tables.
// The offsets in the header were computed by the layout before any byte is
// written, and the fill rules make the tables land exactly there.
#include "songfile/writer.hpp"

#include <array>

#include "support/error.hpp"

namespace kvmc {

void SongWriter::write_block(std::span<const std::uint8_t> block) {
  if (!block.empty() && !sink_.write(block)) fatal(Message::FILE_WRITE_ERROR);
  output_position_ += static_cast<std::uint32_t>(block.size());
}

void SongWriter::pad_output(std::uint32_t alignment) {
  const std::uint32_t remainder = output_position_ % alignment;
  if (remainder == 0) return;
  constexpr std::array<std::uint8_t, 1> fill = {FILL_BYTE};
  for (std::uint32_t i = remainder; i < alignment; ++i) {
    if (!sink_.write(fill)) fatal(Message::FILE_WRITE_ERROR);
    ++output_position_;
  }
}

namespace {

void write_table(SongWriter& writer, const std::optional<DefinitionTable>& table) {
  if (!table) return;
  writer.write_block(encode_directory(table->directory));
  for (const auto& item : table->items) {
    writer.write_block(item);
    writer.pad_output(ITEM_ALIGNMENT);
  }
  writer.pad_output(PARAGRAPH_SIZE);
}

void write_score_table(SongWriter& writer, const std::optional<ScoreTable>& table) {
  if (!table) return;
  writer.write_block(encode_directory(table->directory));
  for (const ScoreItem& item : table->items) {
    writer.write_block(encode_score_head(item.head));
    for (const auto& channel : item.channels) {
      if (channel) writer.write_block(*channel);
    }
    writer.pad_output(ITEM_ALIGNMENT);
  }
  writer.pad_output(PARAGRAPH_SIZE);
}

}  // namespace

void write_song(const SongLayout& layout, ByteSink& sink) {
  SongWriter writer(sink);
  writer.write_block(encode_header(layout.header));
  std::vector<std::uint8_t> title(layout.title.begin(), layout.title.end());
  title.push_back(0);
  writer.write_block(title);
  writer.pad_output(PARAGRAPH_SIZE);
  write_table(writer, layout.w_table);
  write_table(writer, layout.a_table);
  write_table(writer, layout.p_table);
  write_score_table(writer, layout.s_table);
}

}  // namespace kvmc

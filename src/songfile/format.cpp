// Field-by-field encoding of the song file records; host byte order and
// struct padding never reach the file.
#include "songfile/format.hpp"

#include <algorithm>

namespace kvmc {

namespace {

// Header field offsets.
constexpr std::size_t FILE_PARAGRAPHS_AT = 4;
constexpr std::size_t FIXED_WORDS_AT = 6;     // fixed words 1..5
constexpr std::size_t TABLE_OFFSETS_AT = 16;  // W, A, P, S
constexpr std::size_t FIXED_WORD_6_AT = 24;
constexpr std::size_t FIXED_WORD_7_AT = 26;
constexpr std::size_t FIXED_BYTES_AT = 28;
static_assert(FIXED_BYTES_AT + 2 == SONG_HEADER_SIZE);

}  // namespace

std::array<std::uint8_t, SONG_HEADER_SIZE> encode_header(const SongHeader& header) {
  std::array<std::uint8_t, SONG_HEADER_SIZE> bytes{};
  std::copy(header.magic.begin(), header.magic.end(), bytes.begin());
  put_u16(&bytes[FILE_PARAGRAPHS_AT], header.file_paragraphs);
  const std::array fixed = {header.fixed_word_1, header.fixed_word_2, header.fixed_word_3,
                            header.fixed_word_4, header.fixed_word_5};
  for (std::size_t i = 0; i < fixed.size(); ++i) put_u16(&bytes[FIXED_WORDS_AT + 2 * i], fixed[i]);
  const std::array tables = {header.w_table_offset, header.a_table_offset, header.p_table_offset,
                             header.s_table_offset};
  for (std::size_t i = 0; i < tables.size(); ++i) {
    put_u16(&bytes[TABLE_OFFSETS_AT + 2 * i], tables[i]);
  }
  put_u16(&bytes[FIXED_WORD_6_AT], header.fixed_word_6);
  put_u16(&bytes[FIXED_WORD_7_AT], header.fixed_word_7);
  bytes[FIXED_BYTES_AT] = header.fixed_byte_1;
  bytes[FIXED_BYTES_AT + 1] = header.fixed_byte_2;
  return bytes;
}

SongHeader decode_header(std::span<const std::uint8_t, SONG_HEADER_SIZE> bytes) {
  SongHeader header;
  std::copy_n(bytes.begin(), header.magic.size(), header.magic.begin());
  header.file_paragraphs = get_u16(&bytes[FILE_PARAGRAPHS_AT]);
  header.fixed_word_1 = get_u16(&bytes[FIXED_WORDS_AT]);
  header.fixed_word_2 = get_u16(&bytes[FIXED_WORDS_AT + 2]);
  header.fixed_word_3 = get_u16(&bytes[FIXED_WORDS_AT + 4]);
  header.fixed_word_4 = get_u16(&bytes[FIXED_WORDS_AT + 6]);
  header.fixed_word_5 = get_u16(&bytes[FIXED_WORDS_AT + 8]);
  header.w_table_offset = get_u16(&bytes[TABLE_OFFSETS_AT]);
  header.a_table_offset = get_u16(&bytes[TABLE_OFFSETS_AT + 2]);
  header.p_table_offset = get_u16(&bytes[TABLE_OFFSETS_AT + 4]);
  header.s_table_offset = get_u16(&bytes[TABLE_OFFSETS_AT + 6]);
  header.fixed_word_6 = get_u16(&bytes[FIXED_WORD_6_AT]);
  header.fixed_word_7 = get_u16(&bytes[FIXED_WORD_7_AT]);
  header.fixed_byte_1 = bytes[FIXED_BYTES_AT];
  header.fixed_byte_2 = bytes[FIXED_BYTES_AT + 1];
  return header;
}

std::vector<std::uint8_t> encode_directory(const TableDirectory& directory) {
  std::vector<std::uint8_t> bytes(directory.size());
  bytes[0] = directory.type_letter;
  bytes[1] = directory.entry_count;
  put_u16(&bytes[2], directory.table_paragraphs);
  for (std::size_t k = 0; k < directory.entry_count; ++k) {
    std::uint8_t* entry = &bytes[DIRECTORY_HEAD_SIZE + DIRECTORY_ENTRY_SIZE * k];
    entry[0] = directory.entries[k].id;
    entry[1] = directory.entries[k].offset_low;
    put_u16(&entry[2], directory.entries[k].offset_paragraphs);
  }
  return bytes;
}

}  // namespace kvmc

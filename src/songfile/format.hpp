// The song file's records and units, and their exact byte form.
//
// The file is cut into 16-byte paragraphs:
//
//   0x00  SongHeader (30 bytes)   "ZTKV", sizes, fixed words, table paragraphs
//   0x1E  title, NUL-terminated   always empty: 00, then fill to the paragraph
//   ....  W, A, P, S tables       each present one at the paragraph the header
//                                 names, in this order, without gaps
//
// A table is a TableDirectory (4 + 4 * entries bytes) followed by its items,
// each filled to an even length, and fill to the next paragraph. The S table's
// one item is the score: channel count, mask, four code offsets, the name and
// the channels' event code. Fill bytes are FILL_BYTE; numbers are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kvmc {

inline constexpr std::uint32_t PARAGRAPH_SIZE = 16;
inline constexpr std::uint32_t ITEM_ALIGNMENT = 2;
inline constexpr std::uint8_t FILL_BYTE = 0xCC;

inline constexpr std::uint8_t W_TABLE_LETTER = 'W';
inline constexpr std::uint8_t A_TABLE_LETTER = 'A';
inline constexpr std::uint8_t P_TABLE_LETTER = 'P';
inline constexpr std::uint8_t S_TABLE_LETTER = 'S';

// SongHeader, 30 bytes:
//   0 magic "ZTKV"          4 file_paragraphs    6..15 fixed words 0 2 3 75 0
//  16 w_table_offset       18 a_table_offset    20 p_table_offset  22 s_table_offset
//  24 fixed word 1         26 fixed word 0      28 fixed bytes FF 00
inline constexpr std::size_t SONG_HEADER_SIZE = 30;
inline constexpr std::array<std::uint8_t, 4> SONG_MAGIC = {'Z', 'T', 'K', 'V'};

struct SongHeader {
  std::array<std::uint8_t, 4> magic = SONG_MAGIC;
  std::uint16_t file_paragraphs = 0;
  std::uint16_t fixed_word_1 = 0;
  std::uint16_t fixed_word_2 = 2;
  std::uint16_t fixed_word_3 = 3;
  std::uint16_t fixed_word_4 = 75;
  std::uint16_t fixed_word_5 = 0;
  std::uint16_t w_table_offset = 0;  // paragraph of the table; 0 when absent
  std::uint16_t a_table_offset = 0;
  std::uint16_t p_table_offset = 0;
  std::uint16_t s_table_offset = 0;
  std::uint16_t fixed_word_6 = 1;
  std::uint16_t fixed_word_7 = 0;
  std::uint8_t fixed_byte_1 = 0xFF;
  std::uint8_t fixed_byte_2 = 0;

  bool operator==(const SongHeader&) const = default;
};

std::array<std::uint8_t, SONG_HEADER_SIZE> encode_header(const SongHeader& header);
SongHeader decode_header(std::span<const std::uint8_t, SONG_HEADER_SIZE> bytes);

// DirectoryEntry, 4 bytes: id, offset_low (bits 0..3 of the item's offset
// from the table start), offset_paragraphs (the offset / 16).
inline constexpr std::uint32_t DIRECTORY_HEAD_SIZE = 4;
inline constexpr std::uint32_t DIRECTORY_ENTRY_SIZE = 4;

struct DirectoryEntry {
  std::uint8_t id = 0;
  std::uint8_t offset_low = 0;
  std::uint16_t offset_paragraphs = 0;
};

// TableDirectory: type letter, entry count, table_paragraphs, then the entries.
struct TableDirectory {
  std::uint8_t type_letter = 0;
  std::uint8_t entry_count = 0;
  std::uint16_t table_paragraphs = 0;  // the whole table, directory and fill included
  std::vector<DirectoryEntry> entries;

  std::uint32_t size() const {
    return DIRECTORY_HEAD_SIZE + DIRECTORY_ENTRY_SIZE * std::uint32_t{entry_count};
  }
};

std::vector<std::uint8_t> encode_directory(const TableDirectory& directory);

// The score item's head: channel_count, channel_mask, four channel_offsets,
// then the NUL-terminated name.
inline constexpr std::uint32_t SCORE_HEAD_SIZE = 10;

// Little-endian 16-bit fields.
inline void put_u16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}
inline std::uint16_t get_u16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

}  // namespace kvmc

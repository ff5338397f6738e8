// The song file's records and units, and their exact byte form: an encoder
// and a decoder for each record, side by side.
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
// one item is the score: a ScoreHead (channel count, mask, four code offsets,
// the name) and the channels' event code. Fill bytes are FILL_BYTE; numbers
// are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvmc {

inline constexpr std::uint32_t PARAGRAPH_SIZE = 16;
inline constexpr std::uint32_t ITEM_ALIGNMENT = 2;
inline constexpr std::uint8_t FILL_BYTE = 0xCC;

inline constexpr std::size_t CHANNEL_COUNT = 4;        // code offsets in a score item
inline constexpr std::size_t MAX_TABLE_ENTRIES = 255;  // a directory's entry count is one byte

inline constexpr std::uint8_t W_TABLE_LETTER = 'W';
inline constexpr std::uint8_t A_TABLE_LETTER = 'A';
inline constexpr std::uint8_t P_TABLE_LETTER = 'P';
inline constexpr std::uint8_t S_TABLE_LETTER = 'S';
// The tables in file order, as the header lists their paragraphs.
inline constexpr std::array<std::uint8_t, 4> TABLE_LETTERS = {W_TABLE_LETTER, A_TABLE_LETTER,
                                                              P_TABLE_LETTER, S_TABLE_LETTER};

// What a decoder found wrong, and the file offset where it found it.
struct FormatProblem {
  std::size_t offset = 0;
  std::string_view text;  // a whole sentence, fixed

  bool operator==(const FormatProblem&) const = default;
};

// A decoded record, or the problem that stopped its decoding.
template <class Record>
class Decoded {
 public:
  // Implicit by design: a decoder returns either one.
  // cppcheck-suppress noExplicitConstructor
  Decoded(Record record) : record_(std::move(record)) {}
  // cppcheck-suppress noExplicitConstructor
  Decoded(FormatProblem problem) : problem_(problem) {}

  explicit operator bool() const { return record_.has_value(); }
  const Record& operator*() const { return *record_; }
  const Record* operator->() const { return &*record_; }
  const FormatProblem& problem() const { return problem_; }

 private:
  std::optional<Record> record_;
  FormatProblem problem_;
};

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

// The table offset fields in the order of TABLE_LETTERS, two bytes each from
// TABLE_OFFSETS_AT.
inline constexpr std::size_t TABLE_OFFSETS_AT = 16;
inline constexpr std::array<std::uint16_t SongHeader::*, 4> TABLE_OFFSET_FIELDS = {
    &SongHeader::w_table_offset, &SongHeader::a_table_offset, &SongHeader::p_table_offset,
    &SongHeader::s_table_offset};

// Every song file begins alike: the magic, its size (4..5), then the fixed
// words 1 to 5 (bytes 00 00 02 00 03 00 4B 00 00 00 at 6..15).
inline constexpr std::size_t SONG_SIGNATURE_SIZE = 16;
// Whether `bytes` begin with that signature, the size whatever it is: so a
// file that merely starts with the text "ZTKV" does not.
bool begins_like_song_file(std::span<const std::uint8_t> bytes);

std::array<std::uint8_t, SONG_HEADER_SIZE> encode_header(const SongHeader& header);
// The header at the start of `file`.
Decoded<SongHeader> decode_header(std::span<const std::uint8_t> file);

// DirectoryEntry, 4 bytes: id, offset_low (bits 0..3 of the item's offset
// from the table start), offset_paragraphs (the offset / 16).
inline constexpr std::uint32_t DIRECTORY_HEAD_SIZE = 4;
inline constexpr std::uint32_t DIRECTORY_ENTRY_SIZE = 4;

struct DirectoryEntry {
  std::uint8_t id = 0;
  std::uint8_t offset_low = 0;
  std::uint16_t offset_paragraphs = 0;

  // The item's offset from the start of its table.
  std::uint32_t item_offset() const {
    return std::uint32_t{offset_paragraphs} * PARAGRAPH_SIZE + offset_low;
  }
  bool operator==(const DirectoryEntry&) const = default;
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
  bool operator==(const TableDirectory&) const = default;
};

std::vector<std::uint8_t> encode_directory(const TableDirectory& directory);
// The directory at offset `at` of `file`.
Decoded<TableDirectory> decode_directory(std::span<const std::uint8_t> file, std::size_t at);

// The score item's head: channel_count, channel_mask, four channel_offsets
// (from the start of the item; 0 for an absent channel), then the name with
// its NUL.
inline constexpr std::uint32_t SCORE_HEAD_SIZE = 10;
inline constexpr std::size_t CHANNEL_OFFSETS_AT = 2;  // two bytes per channel, channel 0 first

struct ScoreHead {
  std::uint8_t channel_count = 0;
  std::uint8_t channel_mask = 0;  // bit n: channel n is present
  std::array<std::uint16_t, CHANNEL_COUNT> channel_offsets{};
  std::string name;

  // The head's bytes in the file: the fields and the name with its NUL.
  std::uint32_t size() const;
  bool operator==(const ScoreHead&) const = default;
};

std::vector<std::uint8_t> encode_score_head(const ScoreHead& head);
// The score head at offset `at` of `file`.
Decoded<ScoreHead> decode_score_head(std::span<const std::uint8_t> file, std::size_t at);

// A text's length plus its terminating NUL.
std::uint32_t stored_length(std::string_view text);

}  // namespace kvmc

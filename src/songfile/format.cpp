// Field-by-field encoding and decoding of the song file's records; host byte
// order and struct padding never reach the file. Decoders check every length
// before they read.
#include "songfile/format.hpp"

#include <algorithm>

#include "support/bytes.hpp"

namespace kvmc {

namespace {

// Header field offsets.
constexpr std::size_t FILE_PARAGRAPHS_AT = 4;
constexpr std::size_t FIXED_WORDS_AT = 6;  // fixed words 1..5
constexpr std::size_t FIXED_WORD_6_AT = 24;
constexpr std::size_t FIXED_WORD_7_AT = 26;
constexpr std::size_t FIXED_BYTES_AT = 28;
// The two fixed bytes at 28 and 29 close the header: 28 + 2 = 30. A field added or moved without
// its offset breaks the build here.
static_assert(FIXED_BYTES_AT + 2 == SONG_HEADER_SIZE);
static_assert(FILE_PARAGRAPHS_AT == SONG_MAGIC.size());

// Encoder and decoder both walk this list, so its order is the file order: entry i sits at 6 + 2 *
// i, the last at 14. Reordering it changes the bytes written and read.
constexpr std::array<std::uint16_t SongHeader::*, 5> FIXED_WORD_FIELDS = {
    &SongHeader::fixed_word_1, &SongHeader::fixed_word_2, &SongHeader::fixed_word_3,
    &SongHeader::fixed_word_4, &SongHeader::fixed_word_5};
// 6 + 2 * 5 = 16: the signature ends exactly behind the last of these words, which lets
// begins_like_song_file compare up to SONG_SIGNATURE_SIZE.
static_assert(FIXED_WORDS_AT + 2 * FIXED_WORD_FIELDS.size() == SONG_SIGNATURE_SIZE);

// Score head field offsets.
constexpr std::size_t CHANNEL_MASK_AT = 1;
static_assert(CHANNEL_OFFSETS_AT + 2 * CHANNEL_COUNT == SCORE_HEAD_SIZE);

// Whether `size` bytes from `at` lie inside the file. The first test keeps the subtraction from
// wrapping, and at + size is never formed, so a huge `at` cannot overflow into a pass. At the
// file's very end only a size of 0 fits.
bool fits(std::span<const std::uint8_t> file, std::size_t at, std::size_t size) {
  return at <= file.size() && size <= file.size() - at;
}

}  // namespace

std::uint32_t stored_length(std::string_view text) {
  return static_cast<std::uint32_t>(text.size()) + 1;
}

bool begins_like_song_file(std::span<const std::uint8_t> bytes) {
  // Must come first: the comparisons below read 16 bytes without looking at the length again.
  if (bytes.size() < SONG_SIGNATURE_SIZE) return false;
  // The fixed words as a new header holds them, not a copy of their values.
  const auto every_file = encode_header(SongHeader{});
  // Compares bytes 0..3 and 6..15, stepping over the file size at 4..5, which differs from song to
  // song.
  return std::equal(every_file.begin(), every_file.begin() + FILE_PARAGRAPHS_AT, bytes.begin()) &&
         std::equal(every_file.begin() + FIXED_WORDS_AT, every_file.begin() + SONG_SIGNATURE_SIZE,
                    bytes.begin() + FIXED_WORDS_AT);
}

std::array<std::uint8_t, SONG_HEADER_SIZE> encode_header(const SongHeader& header) {
  std::array<std::uint8_t, SONG_HEADER_SIZE> bytes{};
  std::copy(header.magic.begin(), header.magic.end(), bytes.begin());
  put_u16(&bytes[FILE_PARAGRAPHS_AT], header.file_paragraphs);
  for (std::size_t i = 0; i < FIXED_WORD_FIELDS.size(); ++i) {
    put_u16(&bytes[FIXED_WORDS_AT + 2 * i], header.*FIXED_WORD_FIELDS[i]);
  }
  for (std::size_t i = 0; i < TABLE_OFFSET_FIELDS.size(); ++i) {
    put_u16(&bytes[TABLE_OFFSETS_AT + 2 * i], header.*TABLE_OFFSET_FIELDS[i]);
  }
  put_u16(&bytes[FIXED_WORD_6_AT], header.fixed_word_6);
  put_u16(&bytes[FIXED_WORD_7_AT], header.fixed_word_7);
  bytes[FIXED_BYTES_AT] = header.fixed_byte_1;
  bytes[FIXED_BYTES_AT + 1] = header.fixed_byte_2;
  return bytes;
}

// Takes the values as they stand: a wrong magic or fixed word still decodes, and only a short file
// is a problem. The one length check covers every read below.
Decoded<SongHeader> decode_header(std::span<const std::uint8_t> file) {
  if (!fits(file, 0, SONG_HEADER_SIZE)) {
    return FormatProblem{file.size(), "the file ends inside the 30-byte header"};
  }
  const std::uint8_t* bytes = file.data();
  SongHeader header;
  std::copy_n(bytes, header.magic.size(), header.magic.begin());
  header.file_paragraphs = get_u16(&bytes[FILE_PARAGRAPHS_AT]);
  for (std::size_t i = 0; i < FIXED_WORD_FIELDS.size(); ++i) {
    header.*FIXED_WORD_FIELDS[i] = get_u16(&bytes[FIXED_WORDS_AT + 2 * i]);
  }
  for (std::size_t i = 0; i < TABLE_OFFSET_FIELDS.size(); ++i) {
    header.*TABLE_OFFSET_FIELDS[i] = get_u16(&bytes[TABLE_OFFSETS_AT + 2 * i]);
  }
  header.fixed_word_6 = get_u16(&bytes[FIXED_WORD_6_AT]);
  header.fixed_word_7 = get_u16(&bytes[FIXED_WORD_7_AT]);
  header.fixed_byte_1 = bytes[FIXED_BYTES_AT];
  header.fixed_byte_2 = bytes[FIXED_BYTES_AT + 1];
  return header;
}

// Writes entry_count entries, not entries.size(), so `entries` must hold at least that many. An
// item 20 bytes into its table has offset_low 4 and offset_paragraphs 1.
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

// Checks in two steps, because the entry count that gives the full size lies in the head itself.
Decoded<TableDirectory> decode_directory(std::span<const std::uint8_t> file, std::size_t at) {
  if (!fits(file, at, DIRECTORY_HEAD_SIZE)) {
    return FormatProblem{file.size(), "the file ends inside a table directory"};
  }
  TableDirectory directory;
  directory.type_letter = file[at];
  directory.entry_count = file[at + 1];
  directory.table_paragraphs = get_u16(&file[at + 2]);
  // size() goes by entry_count, so it is already right while `entries` is still empty: a count of
  // 3 asks for 4 + 4 * 3 = 16 bytes from `at`.
  if (!fits(file, at, directory.size())) {
    return FormatProblem{file.size(), "the file ends inside a table directory's entries"};
  }
  directory.entries.reserve(directory.entry_count);
  for (std::size_t k = 0; k < directory.entry_count; ++k) {
    const std::uint8_t* entry = &file[at + DIRECTORY_HEAD_SIZE + DIRECTORY_ENTRY_SIZE * k];
    directory.entries.push_back({entry[0], entry[1], get_u16(&entry[2])});
  }
  return directory;
}

// Also the distance from the item's start to its first channel code: a name of two letters gives
// 10 + 3 = 13.
std::uint32_t ScoreHead::size() const {
  return SCORE_HEAD_SIZE + stored_length(name);
}

std::vector<std::uint8_t> encode_score_head(const ScoreHead& head) {
  std::vector<std::uint8_t> bytes(head.size());  // the name's NUL is the last, zeroed byte
  bytes[0] = head.channel_count;
  bytes[CHANNEL_MASK_AT] = head.channel_mask;
  for (std::size_t n = 0; n < CHANNEL_COUNT; ++n) {
    put_u16(&bytes[CHANNEL_OFFSETS_AT + 2 * n], head.channel_offsets[n]);
  }
  std::copy(head.name.begin(), head.name.end(), bytes.begin() + SCORE_HEAD_SIZE);
  return bytes;
}

// The count, mask and offsets are not checked against each other here.
Decoded<ScoreHead> decode_score_head(std::span<const std::uint8_t> file, std::size_t at) {
  if (!fits(file, at, SCORE_HEAD_SIZE)) {
    return FormatProblem{file.size(), "the file ends inside a score item's head"};
  }
  ScoreHead head;
  head.channel_count = file[at];
  head.channel_mask = file[at + CHANNEL_MASK_AT];
  for (std::size_t n = 0; n < CHANNEL_COUNT; ++n) {
    head.channel_offsets[n] = get_u16(&file[at + CHANNEL_OFFSETS_AT + 2 * n]);
  }
  const auto name_begin = file.begin() + static_cast<std::ptrdiff_t>(at + SCORE_HEAD_SIZE);
  // The search is bounded by the file's end, since the item's end is not known here. If the file
  // stops right behind the fixed fields, the range is empty and the missing NUL is reported.
  const auto name_end = std::find(name_begin, file.end(), std::uint8_t{0});
  if (name_end == file.end()) return FormatProblem{file.size(), "a score name has no NUL"};
  // The NUL is left out of the name; size() counts it again.
  head.name.assign(name_begin, name_end);
  return head;
}

}  // namespace kvmc

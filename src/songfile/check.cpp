// The song file invariants, checked on the layout that decode_song_file
// reads, after the header:
// - the header's magic and fixed fields hold, and the length is
//   16 x file_paragraphs;
// - the present tables stand in the order W, A, P, S, without gaps, from the
//   first paragraph behind the title's fill, each at the paragraph the header
//   names, its directory of the right letter with at least one entry, every
//   entry's offset_low below 16, and each table_paragraphs long, no more
//   paragraphs than its items need;
// - W, A and P items are empty, every entry at the end of its directory;
// - the S table is present; each score item begins where the previous one,
//   filled to even, ends (the first at the end of the directory), so at an
//   even offset; its channel count is the number of bits in its mask, which
//   has none above channel 3; absent channels have offset 0; the present
//   channels' codes lie back to back from behind the name, each ending in
//   the end marker;
// - every byte that is not header, title, directory or item is fill, and the
//   last table ends the file.
// The decoder ends a score item's last code before the fill bytes behind it,
// so that fill holds by construction; all other fill is checked here. The
// codes themselves may hold any bytes: only their end marker is looked at.
#include "songfile/check.hpp"

#include <algorithm>
#include <bit>
#include <string_view>

#include "songfile/decoder.hpp"
#include "songfile/events.hpp"
#include "songfile/layout.hpp"

namespace kvmc {

namespace {

constexpr std::string_view HEADER_FIELD_WRONG = "the header's magic or a fixed field is wrong";
constexpr std::string_view LENGTH_WRONG = "the file's length is not 16 x file_paragraphs";
constexpr std::string_view NOT_FILL = "a byte that should be fill is not the fill byte";
constexpr std::string_view TABLE_NOT_BEHIND =
    "a table does not begin where the previous piece ends";
constexpr std::string_view WRONG_LETTER = "a table directory has the wrong type letter";
constexpr std::string_view NO_ENTRIES = "a table directory has no entries";
constexpr std::string_view OFFSET_LOW_ABOVE_15 = "a directory entry's offset_low is above 15";
constexpr std::string_view ITEM_NOT_EMPTY = "a W, A or P item is not empty at the directory's end";
constexpr std::string_view PARAGRAPHS_DO_NOT_FIT =
    "a table's table_paragraphs does not fit its items";
constexpr std::string_view SCORE_NOT_BEHIND =
    "a score item does not begin where the previous piece ends";
constexpr std::string_view COUNT_NOT_MASK = "a score item's channel count does not match its mask";
constexpr std::string_view ABSENT_WITH_OFFSET = "an absent channel has a code offset";
constexpr std::string_view FIRST_NOT_BEHIND_NAME =
    "the first channel's code does not begin behind the name";
constexpr std::string_view NO_END_MARKER = "a channel's code does not end in the end marker";
constexpr std::string_view NO_S_TABLE = "the file has no S table";
constexpr std::string_view BYTES_BEHIND = "bytes stand behind the last table";

using Problem = std::optional<FormatProblem>;

std::size_t round_up(std::size_t value, std::size_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

Problem check_header(std::span<const std::uint8_t> file, const SongHeader& header) {
  SongHeader expected;  // the fixed values, with this file's sizes
  expected.file_paragraphs = header.file_paragraphs;
  for (auto field : TABLE_OFFSET_FIELDS) expected.*field = header.*field;
  const auto bytes = encode_header(expected);
  const auto* const wrong = std::mismatch(bytes.begin(), bytes.end(), file.begin()).first;
  if (wrong != bytes.end()) {
    return FormatProblem{static_cast<std::size_t>(wrong - bytes.begin()), HEADER_FIELD_WRONG};
  }
  if (std::size_t{header.file_paragraphs} * PARAGRAPH_SIZE != file.size()) {
    return FormatProblem{file.size(), LENGTH_WRONG};
  }
  return std::nullopt;
}

// The checks on the decoded pieces, front to back. Item and code offsets in
// the file follow from the table starts and the offsets in the records.
class PieceChecker {
 public:
  PieceChecker(std::span<const std::uint8_t> file, const SongLayout& song)
      : file_(file), song_(song) {}

  Problem check() const {
    std::size_t position = SONG_HEADER_SIZE + stored_length(song_.title);
    if (auto problem = check_fill(position, round_up(position, PARAGRAPH_SIZE))) return problem;
    position = round_up(position, PARAGRAPH_SIZE);
    for (std::size_t i = 0; i < TABLE_LETTERS.size(); ++i) {
      const std::size_t paragraph = song_.header.*TABLE_OFFSET_FIELDS[i];
      if (paragraph == 0) continue;
      if (paragraph * PARAGRAPH_SIZE != position) {
        return FormatProblem{TABLE_OFFSETS_AT + 2 * i, TABLE_NOT_BEHIND};
      }
      Problem problem =
          i < DEFINITION_TABLES.size()
              ? check_definition_table(position, *(song_.*DEFINITION_TABLES[i]), TABLE_LETTERS[i])
              : check_score_table(position, *song_.s_table);
      if (problem) return problem;
      const TableDirectory& directory = i < DEFINITION_TABLES.size()
                                            ? (song_.*DEFINITION_TABLES[i])->directory
                                            : song_.s_table->directory;
      position += std::size_t{directory.table_paragraphs} * PARAGRAPH_SIZE;
    }
    if (!song_.s_table) {
      return FormatProblem{TABLE_OFFSETS_AT + 2 * (TABLE_LETTERS.size() - 1), NO_S_TABLE};
    }
    if (position != file_.size()) return FormatProblem{position, BYTES_BEHIND};
    return std::nullopt;
  }

 private:
  Problem check_fill(std::size_t from, std::size_t to) const {
    for (std::size_t i = from; i < to; ++i) {
      if (file_[i] != FILL_BYTE) return FormatProblem{i, NOT_FILL};
    }
    return std::nullopt;
  }

  static std::size_t entry_at(std::size_t start, std::size_t k) {
    return start + DIRECTORY_HEAD_SIZE + DIRECTORY_ENTRY_SIZE * k;
  }

  static Problem check_directory(std::size_t start, const TableDirectory& directory,
                                 std::uint8_t letter) {
    if (directory.type_letter != letter) return FormatProblem{start, WRONG_LETTER};
    if (directory.entry_count == 0) return FormatProblem{start, NO_ENTRIES};
    for (std::size_t k = 0; k < directory.entries.size(); ++k) {
      if (directory.entries[k].offset_low >= PARAGRAPH_SIZE) {
        return FormatProblem{entry_at(start, k), OFFSET_LOW_ABOVE_15};
      }
    }
    return std::nullopt;
  }

  // Behind the items only fill, up to the paragraph where the table ends.
  Problem check_table_end(std::size_t start, std::size_t items_end,
                          const TableDirectory& directory) const {
    const std::size_t size = std::size_t{directory.table_paragraphs} * PARAGRAPH_SIZE;
    if (round_up(items_end - start, PARAGRAPH_SIZE) != size) {
      return FormatProblem{start, PARAGRAPHS_DO_NOT_FIT};
    }
    return check_fill(items_end, start + size);
  }

  Problem check_definition_table(std::size_t start, const DefinitionTable& table,
                                 std::uint8_t letter) const {
    const TableDirectory& directory = table.directory;
    if (auto problem = check_directory(start, directory, letter)) return problem;
    for (std::size_t k = 0; k < directory.entries.size(); ++k) {
      if (directory.entries[k].item_offset() != directory.size()) {
        return FormatProblem{entry_at(start, k), ITEM_NOT_EMPTY};
      }
    }
    return check_table_end(start, start + directory.size(), directory);
  }

  // Where a score item's bytes end: behind its last code, or behind the name.
  static std::size_t content_end(std::size_t item_start, const ScoreItem& item) {
    std::size_t end = item_start + item.head.size();
    for (std::size_t n = 0; n < CHANNEL_COUNT; ++n) {
      if (item.channels[n])
        end = item_start + item.head.channel_offsets[n] + item.channels[n]->size();
    }
    return end;
  }

  static std::size_t item_end(std::size_t item_start, const ScoreItem& item) {
    return item_start + round_up(content_end(item_start, item) - item_start, ITEM_ALIGNMENT);
  }

  Problem check_score_table(std::size_t start, const ScoreTable& table) const {
    const TableDirectory& directory = table.directory;
    if (auto problem = check_directory(start, directory, S_TABLE_LETTER)) return problem;
    std::size_t expected = start + directory.size();
    for (std::size_t k = 0; k < table.items.size(); ++k) {
      const std::size_t item_start = start + directory.entries[k].item_offset();
      if (item_start != expected) return FormatProblem{item_start, SCORE_NOT_BEHIND};
      if (auto problem = check_score_item(item_start, table.items[k])) return problem;
      expected = item_end(item_start, table.items[k]);
    }
    return check_table_end(start, expected, directory);
  }

  Problem check_score_item(std::size_t start, const ScoreItem& item) const {
    const ScoreHead& head = item.head;
    if (head.channel_mask >= (1u << CHANNEL_COUNT) ||
        std::popcount(head.channel_mask) != head.channel_count) {
      return FormatProblem{start, COUNT_NOT_MASK};
    }
    bool first = true;
    for (std::size_t n = 0; n < CHANNEL_COUNT; ++n) {
      const std::size_t offset_at = start + CHANNEL_OFFSETS_AT + 2 * n;
      if (!item.channels[n]) {
        if (head.channel_offsets[n] != 0) return FormatProblem{offset_at, ABSENT_WITH_OFFSET};
        continue;
      }
      const std::size_t code_start = start + head.channel_offsets[n];
      if (first && code_start != start + head.size()) {
        return FormatProblem{offset_at, FIRST_NOT_BEHIND_NAME};
      }
      first = false;
      const std::span<const std::uint8_t> code = *item.channels[n];
      if (code.empty() || code.back() != event::END_MARKER) {
        return FormatProblem{code.empty() ? code_start : code_start + code.size() - 1,
                             NO_END_MARKER};
      }
    }
    return check_fill(content_end(start, item), item_end(start, item));
  }

  std::span<const std::uint8_t> file_;
  const SongLayout& song_;
};

}  // namespace

std::optional<FormatProblem> check_song_file(std::span<const std::uint8_t> file) {
  const Decoded<SongHeader> header = decode_header(file);
  if (!header) return header.problem();
  if (auto problem = check_header(file, *header)) return problem;
  const Decoded<SongLayout> song = decode_song_file(file);
  if (!song) return song.problem();
  return PieceChecker(file, *song).check();
}

}  // namespace kvmc

// The song file read front to back through the record decoders; every offset
// taken from the file is checked against the bounds of its table or item
// before anything is read there.
#include "songfile/decoder.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

namespace kvmc {

namespace {

// Cuts a song file into its pieces, with channel codes as views into `file`, which must outlive
// the layout. decode_song_file reads the header, the title and then each table; both table
// decoders get their bounds from decode_table_place before they cut items. A rising `floor` keeps
// items and codes in order and within their limits. The first problem ends the decoding and is
// handed up with its file offset.
constexpr std::string_view TITLE_WITHOUT_NUL = "the title has no NUL";
constexpr std::string_view TABLE_PAST_FILE = "a table runs past the end of the file";
constexpr std::string_view DIRECTORY_PAST_TABLE = "a table directory is larger than its table";
constexpr std::string_view ITEM_OUT_OF_PLACE =
    "an item lies before the previous one or outside its table";
constexpr std::string_view HEAD_PAST_ITEM = "a score item's head runs past its item";
constexpr std::string_view CODE_OUT_OF_PLACE =
    "a channel's code lies before the previous one or outside its item";

// The bytes [from, to) of `file` less the fill bytes at their end.
std::span<const std::uint8_t> before_fill(std::span<const std::uint8_t> file, std::size_t from,
                                          std::size_t to) {
  while (to > from && file[to - 1] == FILL_BYTE) --to;
  // A range of nothing but fill comes out empty, as the loop stops at `from`.
  return file.subspan(from, to - from);
}

// A table's directory and the file offsets of its items and its end.
struct TablePlace {
  TableDirectory directory;
  std::vector<std::size_t> item_starts;  // rising, behind the directory
  std::size_t end = 0;

  // Where item k's bytes may run to: the next item, the last one the table's end.
  std::size_t item_limit(std::size_t k) const {
    // With starts 40 and 60 and the end at 80, item 0 may run to 60 and item 1 to 80.
    return k + 1 < item_starts.size() ? item_starts[k + 1] : end;
  }
};

Decoded<TablePlace> decode_table_place(std::span<const std::uint8_t> file, std::size_t start) {
  Decoded<TableDirectory> directory = decode_directory(file, start);
  if (!directory) return directory.problem();
  TablePlace place{
      *directory, {}, start + std::size_t{directory->table_paragraphs} * PARAGRAPH_SIZE};
  // Tested before any item is placed: item limits never exceed `end`, so the later subspans stay
  // inside the file only because of this.
  if (place.end > file.size()) return FormatProblem{start, TABLE_PAST_FILE};
  // The lowest place the next item may begin: first the directory's end, then the previous item's
  // start. Equal starts pass, so with a directory ending at 40, items at 40, 40 and 52 are
  // accepted, but 40, 52 and 48 fail at the third entry.
  std::size_t floor = start + place.directory.size();
  if (floor > place.end) return FormatProblem{start, DIRECTORY_PAST_TABLE};
  place.item_starts.reserve(place.directory.entries.size());
  for (std::size_t k = 0; k < place.directory.entries.size(); ++k) {
    const std::size_t item = start + place.directory.entries[k].item_offset();
    // An item may start exactly at the table's end; it is then empty.
    if (item < floor || item > place.end) {
      return FormatProblem{start + DIRECTORY_HEAD_SIZE + DIRECTORY_ENTRY_SIZE * k,
                           ITEM_OUT_OF_PLACE};
    }
    place.item_starts.push_back(item);
    floor = item;
  }
  return place;
}

Decoded<DefinitionTable> decode_definition_table(std::span<const std::uint8_t> file,
                                                 std::size_t start) {
  Decoded<TablePlace> place = decode_table_place(file, start);
  if (!place) return place.problem();
  DefinitionTable table{place->directory, {}};
  for (std::size_t k = 0; k < place->item_starts.size(); ++k) {
    // Every definition item loses its trailing fill, while in a score item only the last code
    // does.
    table.items.push_back(before_fill(file, place->item_starts[k], place->item_limit(k)));
  }
  return table;
}

// The score item at `at`, whose bytes may run to `limit`.
Decoded<ScoreItem> decode_score_item(std::span<const std::uint8_t> file, std::size_t at,
                                     std::size_t limit) {
  Decoded<ScoreHead> head = decode_score_head(file, at);
  if (!head) return head.problem();
  ScoreItem item{*head, {}};
  std::size_t floor = at + item.head.size();
  if (floor > limit) return FormatProblem{at, HEAD_PAST_ITEM};

  // A code's length is not stored; it is known only once the next present channel's start, or the
  // limit, is reached. With channels 0 and 2 at 100 and 130 and a limit of 160, channel 0 gets its
  // 30 bytes when the loop comes to channel 2, which gets the rest less fill after the loop.
  std::array<std::size_t, CHANNEL_COUNT> starts{};
  std::optional<std::size_t> last;  // the last present channel so far
  for (std::size_t n = 0; n < CHANNEL_COUNT; ++n) {
    // An absent channel's offset is not looked at here, nor are mask bits beyond the last channel;
    // check_song_file tests both.
    if ((item.head.channel_mask & (1u << n)) == 0) continue;
    starts[n] = at + item.head.channel_offsets[n];
    if (starts[n] < floor || starts[n] > limit) {
      return FormatProblem{at + CHANNEL_OFFSETS_AT + 2 * n, CODE_OUT_OF_PLACE};
    }
    // Cut without trimming, so fill bytes before the next code stay part of this one.
    if (last) item.channels[*last] = file.subspan(starts[*last], starts[n] - starts[*last]);
    floor = starts[n];
    last = n;
  }
  // A mask without channels leaves `last` empty, and the item then has no codes.
  if (last) item.channels[*last] = before_fill(file, starts[*last], limit);
  return item;
}

Decoded<ScoreTable> decode_score_table(std::span<const std::uint8_t> file, std::size_t start) {
  Decoded<TablePlace> place = decode_table_place(file, start);
  if (!place) return place.problem();
  ScoreTable table{place->directory, {}};
  for (std::size_t k = 0; k < place->item_starts.size(); ++k) {
    Decoded<ScoreItem> item = decode_score_item(file, place->item_starts[k], place->item_limit(k));
    if (!item) return item.problem();
    table.items.push_back(*item);
  }
  return table;
}

}  // namespace

Decoded<SongLayout> decode_song_file(std::span<const std::uint8_t> file) {
  SongLayout song;
  Decoded<SongHeader> header = decode_header(file);
  if (!header) return header.problem();
  song.header = *header;

  // Needs the header decoded first: the step over SONG_HEADER_SIZE bytes does not itself test the
  // file's length.
  const auto title_begin = file.begin() + SONG_HEADER_SIZE;
  const auto title_end = std::find(title_begin, file.end(), std::uint8_t{0});
  if (title_end == file.end()) return FormatProblem{file.size(), TITLE_WITHOUT_NUL};
  song.title = {reinterpret_cast<const char*>(file.data()) + SONG_HEADER_SIZE,
                static_cast<std::size_t>(title_end - title_begin)};

  // The same index serves the offset fields and the definition tables; the index behind the last
  // definition table is the S table. Each table is placed by its own offset alone, and
  // PieceChecker tests that they follow one another without gaps.
  for (std::size_t i = 0; i < TABLE_LETTERS.size(); ++i) {
    const std::uint16_t paragraph = song.header.*TABLE_OFFSET_FIELDS[i];
    // Zero means the table is absent, and its member in the layout stays empty.
    if (paragraph == 0) continue;
    const std::size_t start = std::size_t{paragraph} * PARAGRAPH_SIZE;
    if (i < DEFINITION_TABLES.size()) {
      Decoded<DefinitionTable> table = decode_definition_table(file, start);
      if (!table) return table.problem();
      song.*DEFINITION_TABLES[i] = *table;
    } else {
      Decoded<ScoreTable> table = decode_score_table(file, start);
      if (!table) return table.problem();
      song.s_table = *table;
    }
  }
  return song;
}

}  // namespace kvmc

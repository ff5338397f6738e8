// The song file invariants, checked from the bytes alone:
// - the length is 16 x file_paragraphs and the header's fixed fields hold;
// - the present tables stand in the order W, A, P, S, without gaps, from the
//   first paragraph behind the title's fill, each at the paragraph the header
//   names, each table_paragraphs long, its directory of the right letter;
// - W, A and P items are empty, every entry at the end of its directory;
// - the S table is present; each score item is at an even offset, its channel
//   count is the number of bits in its mask, the present channels' code
//   offsets rise without gaps from behind the name, each code ends in the end
//   marker, and the item, filled to even, ends where the next item begins;
// - every byte that is not header, title, directory or item is fill.
#include "songfile/check.hpp"

#include <array>
#include <bit>

#include "songfile/events.hpp"
#include "songfile/format.hpp"
#include "support/bytes.hpp"

namespace kvmc {

namespace {

using Problem = std::optional<std::string>;

class SongFileChecker {
 public:
  explicit SongFileChecker(std::span<const std::uint8_t> file) : file_(file) {}

  Problem check() {
    if (file_.size() < SONG_HEADER_SIZE) return "shorter than the header";
    const SongHeader header = *decode_header(file_);
    if (auto problem = check_header(header)) return problem;
    std::size_t title_end = SONG_HEADER_SIZE;
    while (title_end < file_.size() && file_[title_end] != 0) ++title_end;
    if (title_end == file_.size()) return "title without its NUL";
    std::size_t position = title_end + 1;
    if (auto problem = check_fill(position, round_up(position, PARAGRAPH_SIZE), "title fill")) {
      return problem;
    }
    position = round_up(position, PARAGRAPH_SIZE);
    const std::array<std::pair<std::uint16_t, std::uint8_t>, 4> tables = {{
        {header.w_table_offset, W_TABLE_LETTER},
        {header.a_table_offset, A_TABLE_LETTER},
        {header.p_table_offset, P_TABLE_LETTER},
        {header.s_table_offset, S_TABLE_LETTER},
    }};
    for (const auto& [paragraph, letter] : tables) {
      if (paragraph == 0) continue;
      if (std::size_t{paragraph} * PARAGRAPH_SIZE != position) {
        return table_name(letter) + " not where the previous piece ends";
      }
      auto end = check_table(position, letter);
      if (!end) return problem_;
      position = *end;
    }
    if (header.s_table_offset == 0) return std::string("no S table");
    if (position != file_.size()) return std::string("bytes behind the last table");
    return std::nullopt;
  }

 private:
  static std::size_t round_up(std::size_t value, std::size_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
  }
  static std::string table_name(std::uint8_t letter) {
    return std::string(1, static_cast<char>(letter)) + " table";
  }

  Problem check_header(const SongHeader& header) const {
    SongHeader expected;  // the fixed values, with this file's sizes
    expected.file_paragraphs = header.file_paragraphs;
    expected.w_table_offset = header.w_table_offset;
    expected.a_table_offset = header.a_table_offset;
    expected.p_table_offset = header.p_table_offset;
    expected.s_table_offset = header.s_table_offset;
    if (header != expected) return "header magic or fixed fields wrong";
    if (std::size_t{header.file_paragraphs} * PARAGRAPH_SIZE != file_.size()) {
      return "length is not 16 x file_paragraphs";
    }
    return std::nullopt;
  }

  Problem check_fill(std::size_t from, std::size_t to, const char* what) const {
    if (to > file_.size()) return std::string(what) + " runs past the end";
    for (std::size_t i = from; i < to; ++i) {
      if (file_[i] != FILL_BYTE) return std::string(what) + " holds a byte other than fill";
    }
    return std::nullopt;
  }

  // Checks the table at `start`; gives its end, or sets problem_.
  std::optional<std::size_t> check_table(std::size_t start, std::uint8_t letter) {
    const std::string name = table_name(letter);
    if (start + DIRECTORY_HEAD_SIZE > file_.size()) return fail(name + " directory cut off");
    const std::uint8_t* head = &file_[start];
    const std::size_t count = head[1];
    const std::size_t directory_size = DIRECTORY_HEAD_SIZE + DIRECTORY_ENTRY_SIZE * count;
    const std::size_t end = start + std::size_t{get_u16(head + 2)} * PARAGRAPH_SIZE;
    if (head[0] != letter) return fail(name + " has the wrong type letter");
    if (count == 0) return fail(name + " has no entries");
    if (end > file_.size() || start + directory_size > end) return fail(name + " size wrong");
    std::vector<std::size_t> offsets;
    for (std::size_t k = 0; k < count; ++k) {
      const std::uint8_t* entry = head + DIRECTORY_HEAD_SIZE + DIRECTORY_ENTRY_SIZE * k;
      if (entry[1] >= PARAGRAPH_SIZE) return fail(name + " entry offset_low above 15");
      offsets.push_back(std::size_t{get_u16(entry + 2)} * PARAGRAPH_SIZE + entry[1]);
    }
    std::size_t items_end = start + directory_size;
    if (letter != S_TABLE_LETTER) {
      for (std::size_t offset : offsets) {
        if (offset != directory_size) return fail(name + " item not empty at the directory end");
      }
    } else {
      for (std::size_t k = 0; k < count; ++k) {
        if (start + offsets[k] != items_end) return fail("score item not where the last one ends");
        const std::size_t next = k + 1 < count ? start + offsets[k + 1] : end;
        auto item_end = check_score(items_end, next, k + 1 == count);
        if (!item_end) return std::nullopt;
        items_end = *item_end;
      }
    }
    if (round_up(items_end - start, PARAGRAPH_SIZE) != end - start) {
      return fail(name + " table_paragraphs does not fit its items");
    }
    if (auto problem = check_fill(items_end, end, "table fill")) return fail(*problem);
    return end;
  }

  // Checks the score item at `start`, which must end, with its even fill,
  // by `limit`. Only fill follows the last channel's end marker, so the end
  // of the code shows where the item ends.
  std::optional<std::size_t> check_score(std::size_t start, std::size_t limit, bool last) {
    if (start % ITEM_ALIGNMENT != 0) return fail("score item at an odd offset");
    if (limit > file_.size() || start + SCORE_HEAD_SIZE >= limit) return fail("score item cut off");
    const std::uint8_t count = file_[start];
    const std::uint8_t mask = file_[start + 1];
    if (mask > 0x0F || std::popcount(mask) != count) {
      return fail("channel count does not match the mask");
    }
    std::size_t code_start = start + SCORE_HEAD_SIZE;
    while (code_start < limit && file_[code_start] != 0) ++code_start;
    if (code_start == limit) return fail("score name without its NUL");
    ++code_start;
    std::size_t code_end = limit;
    if (last) {
      while (code_end > code_start && file_[code_end - 1] == FILL_BYTE) --code_end;
    } else if (file_[limit - 1] == FILL_BYTE) {
      --code_end;  // the even fill of an odd item
    }
    // The present channels' codes lie back to back from code_start to code_end.
    std::size_t boundary = code_start;
    bool first = true;
    for (std::size_t n = 0; n < 4; ++n) {
      const std::size_t offset = get_u16(&file_[start + 2 + 2 * n]);
      if ((mask & (1u << n)) == 0) {
        if (offset != 0) return fail("absent channel with an offset");
        continue;
      }
      if (first ? start + offset != code_start
                : start + offset <= boundary || !ends_with_marker(start + offset)) {
        return fail("channel code not where the previous one ends with its end marker");
      }
      boundary = start + offset;
      first = false;
    }
    if (count == 0 ? code_end != code_start : code_end <= boundary || !ends_with_marker(code_end)) {
      return fail("last channel code not closed by the end marker");
    }
    const std::size_t item_end = start + round_up(code_end - start, ITEM_ALIGNMENT);
    if (item_end > limit || (!last && item_end != limit)) {
      return fail("score item does not end where the next begins");
    }
    if (auto problem = check_fill(code_end, item_end, "item fill")) return fail(*problem);
    return item_end;
  }

  bool ends_with_marker(std::size_t end) const {
    return end > 0 && end <= file_.size() && file_[end - 1] == event::END_MARKER;
  }

  std::nullopt_t fail(std::string problem) {
    problem_ = std::move(problem);
    return std::nullopt;
  }

  std::span<const std::uint8_t> file_;
  std::string problem_;
};

}  // namespace

std::optional<std::string> check_song_file(std::span<const std::uint8_t> file) {
  return SongFileChecker(file).check();
}

}  // namespace kvmc

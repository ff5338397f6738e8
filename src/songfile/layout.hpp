// The layout stage: from what goes into the song file to every item size,
// table size, offset and header field, before a byte is written, so the
// writer can go front to back in one pass. A pure function: no I/O, and its
// input is only read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "songfile/format.hpp"

namespace kvmc {

// What the file is to hold, as views of the caller's records, which must
// outlive the layout made from them.
struct ItemContent {  // an entry of the W, A or P table
  std::int16_t id = 0;
  std::span<const std::uint8_t> data;
};

struct ScoreContent {
  std::int16_t id = 0;
  std::string_view name;
  std::array<std::optional<std::span<const std::uint8_t>>, CHANNEL_COUNT> channels;  // event code
};

struct SongContent {
  std::string_view title;
  std::vector<ItemContent> w_entries;
  std::vector<ItemContent> a_entries;
  std::vector<ItemContent> p_entries;
  std::vector<ScoreContent> scores;
};

// A W, A or P table: its directory and its items' bytes.
struct DefinitionTable {
  TableDirectory directory;
  std::vector<std::span<const std::uint8_t>> items;
};

struct ScoreItem {
  ScoreHead head;
  std::array<std::optional<std::span<const std::uint8_t>>, CHANNEL_COUNT> channels;
};

struct ScoreTable {
  TableDirectory directory;
  std::vector<ScoreItem> items;
};

// The whole file, laid out; a table without entries is absent.
struct SongLayout {
  SongHeader header;
  std::string_view title;
  std::optional<DefinitionTable> w_table;
  std::optional<DefinitionTable> a_table;
  std::optional<DefinitionTable> p_table;
  std::optional<ScoreTable> s_table;
};

// The W, A and P tables, in the order of TABLE_LETTERS.
inline constexpr std::array<std::optional<DefinitionTable> SongLayout::*, 3> DEFINITION_TABLES = {
    &SongLayout::w_table, &SongLayout::a_table, &SongLayout::p_table};

// Every table's directory (a W, A or P table without entries, and an S table
// without scores, absent), each score's channel count, mask and code offsets,
// and the header whose offsets and size follow from them.
SongLayout lay_out_song(const SongContent& content);

}  // namespace kvmc

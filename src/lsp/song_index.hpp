// What the compiler made of each part of a source, for hover and the outline:
// every token compiled with its bytes and where in time it falls, each
// channel's lines, each W, A and P entry. Taken from one observed compile.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "mml/tokenizer.hpp"
#include "songfile/format.hpp"
#include "support/position.hpp"

namespace kvmc::lsp {

struct TokenFacts {
  Token token;
  SourcePosition where;
  std::size_t length = 1;  // bytes on its line
  std::size_t channel = 0;
  std::vector<std::uint8_t> bytes;  // its event code
  std::int16_t note_code = 0;       // a note's code before it is cut to a byte
  std::int16_t duration = 0;        // a note, rest, W, L or tie: its ticks as computed
  std::int64_t ticks = 0;           // how long the player spends on it
  std::int64_t tick = 0;            // where in the channel it begins
  std::int16_t octave = 0;          // in force after it
  std::int16_t default_length = 0;  // in force when it was compiled
};

struct ChannelLineFacts {
  std::size_t channel = 0;
  SourcePosition where;  // the "#"
  std::int64_t tick = 0;
  std::int16_t octave = 0;
  std::int16_t default_length = 0;
};

struct ChannelFacts {
  std::size_t first_line = 0;  // 0: the channel never occurred
  std::size_t last_line = 0;
  std::size_t lines = 0;
  SourcePosition first;  // the "#" of its first line
};

struct DefinitionFacts {
  char table = 'W';  // "W", "A" or "P"
  std::int16_t id = 0;
  SourcePosition where;   // the "@"
  std::size_t entry = 0;  // its place in the table, from 1
};

struct SongIndex {
  std::vector<TokenFacts> tokens;  // in source order
  std::vector<ChannelLineFacts> channel_lines;
  std::array<ChannelFacts, CHANNEL_COUNT> channels;
  std::vector<DefinitionFacts> definitions;  // in source order

  // The token, channel line or definition at the compiler's `where`, if any.
  const TokenFacts* token_at(SourcePosition where) const;
  const ChannelLineFacts* channel_line_at(std::size_t line) const;
  const DefinitionFacts* definition_at(std::size_t line) const;
};

// Compiles `source` with an observer; a source with an error is indexed up
// to the token that failed.
SongIndex index_song(std::span<const std::uint8_t> source);

}  // namespace kvmc::lsp

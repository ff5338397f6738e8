// A source checked as kvmc compiles it, in memory: the same verdict and the
// same song file bytes, plus warnings for what compiles but will not sound as
// written, a summary of each channel, and where each event came from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "inspect/diagnostic.hpp"
#include "songfile/format.hpp"

namespace kvmc {

struct ChannelSummary {
  std::size_t channel = 0;
  std::size_t code_bytes = 0;  // of the code area's 1024, end marker included
  std::size_t notes = 0;
  std::size_t rests = 0;   // rest and W events: both sound nothing
  std::int64_t ticks = 0;  // as the player counts them, up to the end marker
};

struct SongSummary {
  std::vector<ChannelSummary> channels;  // the present ones, in channel order
  std::size_t w_entries = 0;
  std::size_t a_entries = 0;
  std::size_t p_entries = 0;
};

// The event code bytes [code_from, code_to) of a channel came from `where`.
struct CodeOrigin {
  std::size_t code_from = 0;
  std::size_t code_to = 0;
  SourcePosition where;
};

// Per channel, the origins in code order; the end marker's is the channel's last line.
using SourceMap = std::array<std::vector<CodeOrigin>, CHANNEL_COUNT>;

struct CheckReport {
  std::vector<Diagnostic> diagnostics;  // warnings in source order; an error last
  std::optional<SongSummary> summary;   // when the source compiled
  std::vector<std::uint8_t> song;       // the song file kvmc writes, when it compiled
  SourceMap source_map;

  bool has_error() const {
    return !diagnostics.empty() && diagnostics.back().severity == Severity::ERROR;
  }
};

CheckReport check_source(std::span<const std::uint8_t> source);

// Where a channel's event at `offset` of its code came from, if known.
std::optional<SourcePosition> origin_of(const SourceMap& map, std::size_t channel,
                                        std::size_t offset);

// The summary of a song file's channels and tables, from its bytes alone.
SongSummary summarize_song(std::span<const std::uint8_t> song);

}  // namespace kvmc

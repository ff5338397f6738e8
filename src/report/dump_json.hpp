// A decoded song file in the words of the dump: each event's bytes, meaning
// and time, and the whole file as one JSON document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>

#include "inspect/annotated.hpp"
#include "songfile/decoder.hpp"
#include "songfile/events.hpp"
#include "songfile/timeline.hpp"

namespace kvmc {

inline constexpr std::size_t SHOWN_BYTES = 8;  // raw bytes shown on one line; more end in ".."

// Where a decoded file's pieces are, when its events play, and where they
// came from.
struct Dump {
  std::span<const std::uint8_t> file;
  const SongLayout& layout;
  const SongTimeline& timeline;  // of the first score
  const SourceMap* source_map;   // for a compiled source, else null
};

std::size_t offset_in(const Dump& dump, std::span<const std::uint8_t> piece);

// The walk of channel `n`'s code: the song's for the first score, which the
// player plays; for a later one, made in `own` only to be shown.
const ChannelTimeline& timeline_of(const Dump& dump, std::size_t n,
                                   std::span<const std::uint8_t> code,
                                   std::optional<ChannelTimeline>& own);

// What an event means, as the player reads it: "o5 e 72 ticks", "tempo 120".
std::string meaning(const Event& event);

// {"file", "size", "header", "title", "tables", "channels"}.
nlohmann::json dump_json(const Dump& dump, const std::string& name);

}  // namespace kvmc

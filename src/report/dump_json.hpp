// A decoded song file in the words of the dump: each event's bytes and
// meaning, and the whole file as one JSON document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "inspect/check.hpp"
#include "songfile/decoder.hpp"
#include "songfile/events.hpp"

namespace kvmc {

inline constexpr std::size_t SHOWN_BYTES = 8;  // raw bytes shown on one line; more end in ".."

// Where a decoded file's pieces are, and where its events came from.
struct Dump {
  std::span<const std::uint8_t> file;
  const SongLayout& layout;
  const SourceMap* source_map;  // for a compiled source, else null
};

std::size_t offset_in(const Dump& dump, std::span<const std::uint8_t> piece);

// "C0 78 00": at most `most` bytes in hexadecimal, then " .." when there are more.
std::string hex(std::span<const std::uint8_t> bytes, std::size_t most = SHOWN_BYTES);

// What an event means, as the player reads it: "e5 72 ticks", "tempo 120".
std::string meaning(const Event& event);

// {"file", "size", "header", "title", "tables", "channels"}.
nlohmann::json dump_json(const Dump& dump, const std::string& name);

}  // namespace kvmc

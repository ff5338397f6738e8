// A performance as a piano roll in SVG: one lane per channel, time left to
// right with a numbered bar line every bar of the meter, pitch bottom to top with a guide at
// every C, each note a bar whose tooltip names it. The same performance gives
// the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/meter.hpp"
#include "preview/performance.hpp"
#include "support/position.hpp"

namespace kvmc::preview {

// Where the event at `offset` of a channel's code came from, if known.
using OriginOf =
    std::function<std::optional<SourcePosition>(std::size_t channel, std::size_t offset)>;

struct RollOptions {
  std::string_view title;  // on top and as the document's title; any bytes
  OriginOf origin_of;      // for an MML source: each note's line:col; empty for a song file
  Meter meter;             // where the bar lines fall
};

std::string render_roll(const Performance& performance, const RollOptions& options);

// The unit of a NoteBox's x, width and opacity: a hundredth.
inline constexpr std::int64_t HUNDREDTHS = 100;

// Where a note is drawn: x and width in hundredths of a pixel, y in pixels;
// its opacity in hundredths (100: opaque), which follows its loudness. And
// its width where the notes are drawn a tick to a unit (ticks_wide): the
// ticks it sounds, or, where its width was changed to show it (a pixel at
// the least, a gap before the same key), that width in ticks.
struct NoteBox {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t opacity = 0;
  double ticks_wide = 0;
};

// The roll for a page that draws its notes itself: the SVG with each
// channel's group of notes left empty, and where each note goes, channel by
// channel in the order render_roll draws them. Drawn a tick to a unit, the
// notes stand at their ticks, scaled by pixels_per_tick from plot_left.
struct RollFrame {
  std::string svg;
  std::vector<NoteBox> boxes;
  std::vector<std::size_t> channels;  // of each group of notes, in order
  std::int64_t note_height = 0;       // pixels
  std::int64_t plot_left = 0;         // pixels: where tick 0 is drawn
  double pixels_per_tick = 0;         // as render_roll draws them, less its rounding
};

RollFrame render_roll_frame(const Performance& performance, const RollOptions& options);

// "E5 4. (72 ticks) at 14:6": a note's tooltip, without the position for a song file.
std::string note_title(const SoundingNote& note, std::optional<SourcePosition> where);

// `text` made safe as XML character data and attribute values: markup
// characters as entities, bytes that are not UTF-8 or not allowed in XML as U+FFFD.
std::string xml_text(std::string_view text);

}  // namespace kvmc::preview

// The piano roll's drawing: the layout in whole pixels and hundredths, then
// the elements back to front: lanes and guides, bar lines, shading past each
// channel's end, notes, labels.
#include "preview/roll.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "songfile/events.hpp"
#include "songfile/words.hpp"
#include "support/utf8.hpp"

namespace kvmc::preview {

namespace {

constexpr std::int64_t LEFT = 84;  // lane and octave labels
constexpr std::int64_t RIGHT = 16;
constexpr std::int64_t TITLE_Y = 18;
constexpr std::int64_t TEMPO_Y = 34;
constexpr std::int64_t BAR_NUMBER_Y = 50;
constexpr std::int64_t LANES_TOP = 58;
constexpr std::int64_t LANE_GAP = 14;
constexpr std::int64_t BOTTOM = 8;
constexpr std::int64_t KEY_HEIGHT = 4;  // one semitone
constexpr std::int64_t LABEL_PAD = 4;
constexpr std::int64_t LANE_LABEL_DROP = 10;  // the channel's name below its lane's top
constexpr std::int64_t RULER_GAP = 4;         // between the ruler's marks and the lanes
constexpr int KEYS_PER_OCTAVE = event::SEMITONES_PER_OCTAVE;
constexpr int EMPTY_LANE_LOW_KEY = 60;  // an empty channel shows the octave of middle C
// Lies below every real key, so lane_of can take std::max against it and needs a special case only
// for the minimum.
constexpr int NO_KEY = -1;

// Pixels per tick as a fraction: 1/2 (a quarter note is 24 pixels), narrowed
// for long songs so the picture stays within MAX_PLOT_WIDTH.
constexpr std::int64_t PIXELS_PER_TICK_NUMERATOR = 1;
constexpr std::int64_t PIXELS_PER_TICK_DENOMINATOR = 2;
constexpr std::int64_t MAX_PLOT_WIDTH = 12000;
constexpr std::int64_t MIN_PLOT_WIDTH = 96;
constexpr std::int64_t MIN_BAR_SPACING = 24;  // between numbered bar lines
// A note that runs into the next note of its channel at the same key is drawn
// this much shorter (hundredths), so that the two read as two.
constexpr std::int64_t REPEAT_GAP = 150;
// A tempo label's width is taken as this much a character (hundredths; the
// widest of "T0123456789" at 10 px is under 6.2 px); a label that would
// touch the one before it is left out, its mark kept.
constexpr std::int64_t TEMPO_CHARACTER_WIDTH = 650;

constexpr std::array<std::string_view, 4> CHANNEL_COLORS = {"#d1492e", "#2f6fc4", "#2e9e55",
                                                            "#8a4fb0"};
constexpr int MIDI_OCTAVE_OFFSET = 1;  // key 60 is C4

// The class names must match those the drawing functions write. An SVG line has no stroke by
// default, so a guide, bar or tempo line whose class is not listed here would not show. The end
// line's colour comes from its own stroke attribute.
constexpr std::string_view STYLE =
    "text{font-family:sans-serif;font-size:10px;fill:#333}"
    ".lane{fill:#f7f7f7}.past{fill:#d8d8d8}.oct{stroke:#c8c8c8}.bar{stroke:#9a9a9a}"
    ".tempo{stroke:#b00}.tempo-text{fill:#b00}.num{font-size:9px;fill:#777}"
    ".end{stroke-width:2}";

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// Numbers in the SVG: whole pixels, or hundredths written as decimals.
std::string decimal(std::int64_t hundredths) {
  // Expects a value of 0 or more, since the digits are built from the remainder. 2250 gives
  // "22.5", 2205 gives "22.05" and 2200 gives "22".
  std::string number = std::to_string(hundredths / HUNDREDTHS);
  const std::int64_t fraction = hundredths % HUNDREDTHS;
  if (fraction != 0) {
    number += '.';
    number += static_cast<char>('0' + fraction / 10);
    if (fraction % 10 != 0) number += static_cast<char>('0' + fraction % 10);
  }
  return number;
}

// 1, 2, 5, 10, 20, 50...: the fewest bars that space their numbers apart enough.
std::int64_t bars_per_label_for(std::int64_t bar_hundredths) {
  // The loop ends only for a bar width of at least 1, which the caller ensures. A bar of 1200
  // hundredths fails with step 1 and reaches the needed 2400 with step 2, so every second bar is
  // numbered.
  for (std::int64_t decade = 1;; decade *= 10) {
    for (const std::int64_t step : {1, 2, 5}) {
      if (step * decade * bar_hundredths >= MIN_BAR_SPACING * HUNDREDTHS) return step * decade;
    }
  }
}

// One channel's strip of the picture, always whole octaves from a C up to a B. It points into the
// performance, which must outlive it.
struct Lane {
  const ChannelPerformance* channel = nullptr;
  int low_key = 0;   // a C
  int high_key = 0;  // a B
  std::int64_t top = 0;

  std::int64_t height() const { return (high_key - low_key + 1) * KEY_HEIGHT; }
  // Higher keys lie higher up, so the distance counts down from high_key. In a lane of keys 60 to
  // 71, key 71 starts at the top and key 60 starts 44 pixels below it.
  std::int64_t key_top(int key) const { return top + (high_key - key) * KEY_HEIGHT; }
};

class Layout {
 public:
  Layout(const Performance& performance, const Meter& meter) : bar_ticks(meter.ticks_per_bar()) {
    // Compares the width by cross-multiplying, without a division. Past the limit the scale
    // becomes MAX_PLOT_WIDTH / end_tick, so the song's last tick lands exactly on pixel 12000: in
    // a song of 48000 ticks a quarter note is 12 pixels wide instead of 24. The denominator can't
    // be 0, as it is either 2 or an end tick above 24000.
    if (performance.end_tick * PIXELS_PER_TICK_NUMERATOR >
        MAX_PLOT_WIDTH * PIXELS_PER_TICK_DENOMINATOR) {
      numerator_ = MAX_PLOT_WIDTH;
      denominator_ = performance.end_tick;
    }
    std::int64_t top = LANES_TOP;
    for (const ChannelPerformance& channel : performance.channels) {
      Lane lane = lane_of(channel);
      lane.top = top;
      top += lane.height() + LANE_GAP;
      lanes.push_back(lane);
    }
    // The loop leaves a gap behind the last lane too, which is taken off again here. Without lanes
    // there is no gap to take off.
    lanes_bottom = lanes.empty() ? LANES_TOP : top - LANE_GAP;
    plot_end = x(performance.end_tick);
    // Rounds up to a whole pixel so that the picture never cuts off the song's end: 45 ticks are
    // 2250 hundredths and take 23 pixels.
    const std::int64_t plot_width =
        (x_hundredths(performance.end_tick) + HUNDREDTHS - 1) / HUNDREDTHS;
    width = LEFT + std::max(plot_width, MIN_PLOT_WIDTH) + RIGHT;
    height = lanes_bottom + BOTTOM;
    // In a very long song a bar can shrink to 0 hundredths, and bars_per_label_for would then
    // never return; the floor of 1 prevents that.
    bars_per_label = bars_per_label_for(std::max<std::int64_t>(x_hundredths(bar_ticks), 1));
  }

  // Hundredths of a pixel from the plot's left edge.
  std::int64_t x_hundredths(std::int64_t tick) const {
    return tick * HUNDREDTHS * numerator_ / denominator_;
  }
  std::string x(std::int64_t tick) const { return decimal(LEFT * HUNDREDTHS + x_hundredths(tick)); }
  // A note of no length still shows.
  std::int64_t width_hundredths(std::int64_t ticks) const {
    return std::max(x_hundredths(ticks), HUNDREDTHS);
  }
  double pixels_per_tick() const {
    return static_cast<double>(numerator_) / static_cast<double>(denominator_);
  }
  // Hundredths of a pixel in ticks, less the rounding of x_hundredths.
  double ticks_of(std::int64_t hundredths) const {
    return static_cast<double>(hundredths) / static_cast<double>(HUNDREDTHS) / pixels_per_tick();
  }

  std::vector<Lane> lanes;
  std::string plot_end;  // x of the song's end
  std::int64_t lanes_bottom = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t bar_ticks;           // by the meter
  std::int64_t bars_per_label = 1;  // 1, 2, 5, 10, 20, 50...

 private:
  static Lane lane_of(const ChannelPerformance& channel) {
    int low = NO_KEY;
    int high = NO_KEY;
    for (const SoundingNote& note : channel.notes) {
      low = low == NO_KEY ? note.key : std::min(low, note.key);
      high = std::max(high, note.key);
    }
    // Only a channel without notes still has NO_KEY here. It gets the lane from key 60 to 71, so
    // it stays visible.
    if (low == NO_KEY) low = high = EMPTY_LANE_LOW_KEY;
    Lane lane;
    lane.channel = &channel;
    // Integer division widens the range to octave borders: notes from 62 to 73 give a lane from 60
    // to 83, which is 24 keys or 96 pixels high.
    lane.low_key = low / KEYS_PER_OCTAVE * KEYS_PER_OCTAVE;
    lane.high_key = high / KEYS_PER_OCTAVE * KEYS_PER_OCTAVE + KEYS_PER_OCTAVE - 1;
    return lane;
  }

  std::int64_t numerator_ = PIXELS_PER_TICK_NUMERATOR;
  std::int64_t denominator_ = PIXELS_PER_TICK_DENOMINATOR;
};

std::string key_name(int key) {
  return std::string(words::KEY_NAMES[static_cast<std::size_t>(key % KEYS_PER_OCTAVE)]) +
         std::to_string(key / KEYS_PER_OCTAVE - MIDI_OCTAVE_OFFSET);
}

// The elements the roll is drawn with, appended to `out`.
void line(std::string& out, std::string_view type, std::string_view x1, std::string_view y1,
          std::string_view x2, std::string_view y2) {
  out += "<line class=\"";
  out += type;
  out += "\" x1=\"";
  out += x1;
  out += "\" y1=\"";
  out += y1;
  out += "\" x2=\"";
  out += x2;
  out += "\" y2=\"";
  out += y2;
  out += "\"/>\n";
}

// Only `content` is escaped here, so callers pass it raw; escaping it beforehand would show the
// entities as text. `attributes` and `x` must already be valid markup.
void text(std::string& out, std::string_view attributes, std::string_view x, std::int64_t y,
          std::string_view content) {
  out += "<text ";
  out += attributes;
  out += " x=\"";
  out += x;
  out += "\" y=\"";
  out += std::to_string(y);
  out += "\">";
  out += xml_text(content);
  out += "</text>\n";
}

void rect(std::string& out, std::string_view attributes, std::string_view x, std::int64_t y,
          std::string_view width, std::int64_t height) {
  out += "<rect ";
  out += attributes;
  out += " x=\"";
  out += x;
  out += "\" y=\"";
  out += std::to_string(y);
  out += "\" width=\"";
  out += width;
  out += "\" height=\"";
  out += std::to_string(height);
  out += "\"/>\n";
}

void lane_background(std::string& out, const Layout& layout, const Lane& lane) {
  const std::string from = layout.x(0);
  // The background stops at this channel's own end, while the octave lines below run on to the
  // song's end.
  rect(out, "class=\"lane\"", from, lane.top, decimal(layout.x_hundredths(lane.channel->end_tick)),
       lane.height());
  for (int c = lane.low_key; c < lane.high_key; c += KEYS_PER_OCTAVE) {
    // The line runs along the lower edge of the C's row, the border to the B below it. The same
    // height serves as the label's baseline.
    const std::string y = std::to_string(lane.key_top(c) + KEY_HEIGHT);
    line(out, "oct", from, y, layout.plot_end, y);
    text(out, "text-anchor=\"end\"", std::to_string(LEFT - LABEL_PAD), lane.key_top(c) + KEY_HEIGHT,
         key_name(c));
  }
  text(out, "font-weight=\"bold\"", std::to_string(LABEL_PAD), lane.top + LANE_LABEL_DROP,
       "channel " + std::to_string(lane.channel->channel));
}

void bar_lines(std::string& out, const Layout& layout, std::int64_t end_tick) {
  const std::string top = std::to_string(LANES_TOP - RULER_GAP);
  const std::string bottom = std::to_string(layout.lanes_bottom);
  const std::int64_t bar_ticks = layout.bar_ticks;
  // Only bars that get a number get a line. The bar length must be positive, or the position would
  // never pass end_tick. The end itself is included, so a song that ends on a numbered bar line
  // has it drawn.
  for (std::int64_t bar = 0; bar * bar_ticks <= end_tick; bar += layout.bars_per_label) {
    const std::string x = layout.x(bar * bar_ticks);
    line(out, "bar", x, top, x, bottom);
    // No bar begins at the song's end, so a line there gets no number.
    if (bar * bar_ticks < end_tick) {
      text(out, "class=\"num\"",
           decimal(LEFT * HUNDREDTHS + layout.x_hundredths(bar * bar_ticks) +
                   LABEL_PAD / 2 * HUNDREDTHS),
           BAR_NUMBER_Y, std::to_string(bar + 1));
    }
  }
}

void tempo_marks(std::string& out, const Layout& layout, const Performance& performance) {
  std::int64_t free_from = 0;  // hundredths: where the label before this one has ended
  bool first = true;
  for (const TempoChange& change : performance.tempo.heard()) {
    const std::string x = layout.x(change.tick);
    line(out, "tempo", x, std::to_string(TEMPO_Y + RULER_GAP / 2), x,
         std::to_string(LANES_TOP - RULER_GAP));
    const std::string label = "T" + std::to_string(change.quarters_per_minute);
    const std::int64_t at = layout.x_hundredths(change.tick);
    if (!first && at < free_from) continue;
    first = false;
    free_from = at + static_cast<std::int64_t>(label.size()) * TEMPO_CHARACTER_WIDTH +
                LABEL_PAD * HUNDREDTHS;
    text(out, "class=\"tempo-text\"", x, TEMPO_Y, label);
  }
}

// Past its end marker a channel is shaded to the song's end, and its end drawn.
void channel_end(std::string& out, const Layout& layout, const Lane& lane,
                 std::int64_t song_end_tick) {
  const std::int64_t end = lane.channel->end_tick;
  if (end < song_end_tick) {
    // The width is the difference of two scaled positions, not the scaled difference of the ticks,
    // so rounding can't leave a gap before the song's end.
    rect(out, "class=\"past\"", layout.x(end), lane.top,
         decimal(layout.x_hundredths(song_end_tick) - layout.x_hundredths(end)), lane.height());
  }
  const std::string x = layout.x(end);
  out += R"(<line class="end" stroke=")";
  out += CHANNEL_COLORS[lane.channel->channel % CHANNEL_COLORS.size()];
  out += "\" x1=\"" + x + "\" y1=\"" + std::to_string(lane.top) + "\" x2=\"" + x + "\" y2=\"" +
         std::to_string(lane.top + lane.height()) + "\"><title>channel " +
         std::to_string(lane.channel->channel) + " ends at tick " + std::to_string(end) +
         "</title></line>\n";
}

// Opacity follows loudness: velocity 0 still shows, faintly.
std::int64_t opacity(int velocity) {
  constexpr int FAINTEST = 30;  // hundredths
  return FAINTEST + (HUNDREDTHS - FAINTEST) * velocity / HIGHEST_VELOCITY;
}

std::string notes_group(const Lane& lane) {
  return std::string(R"(<g class="notes" fill=")") +
         std::string(CHANNEL_COLORS[lane.channel->channel % CHANNEL_COLORS.size()]) + "\">\n";
}

// Where each note of the lane is drawn, in its order.
void note_boxes(std::vector<NoteBox>& boxes, const Layout& layout, const Lane& lane) {
  const std::vector<SoundingNote>& played = lane.channel->notes;
  for (std::size_t i = 0; i < played.size(); ++i) {
    const SoundingNote& note = played[i];
    std::int64_t width = layout.width_hundredths(note.sounding);
    const bool runs_into_same_key = i + 1 < played.size() && played[i + 1].key == note.key &&
                                    played[i + 1].tick <= note.tick + note.sounding;
    if (runs_into_same_key) width = std::max(width - REPEAT_GAP, HUNDREDTHS);
    const bool as_sounding = width == layout.x_hundredths(note.sounding);
    boxes.push_back({LEFT * HUNDREDTHS + layout.x_hundredths(note.tick), lane.key_top(note.key),
                     width, opacity(note.velocity),
                     as_sounding ? static_cast<double>(note.sounding) : layout.ticks_of(width)});
  }
}

void notes(std::string& out, const Layout& layout, const Lane& lane, const OriginOf& origin_of) {
  const ChannelPerformance& channel = *lane.channel;
  std::vector<NoteBox> boxes;
  note_boxes(boxes, layout, lane);
  out += notes_group(lane);
  for (std::size_t i = 0; i < channel.notes.size(); ++i) {
    const SoundingNote& note = channel.notes[i];
    const std::optional<SourcePosition> where =
        origin_of ? origin_of(channel.channel, note.offset) : std::nullopt;
    out += "<rect x=\"" + decimal(boxes[i].x) + "\" y=\"" + std::to_string(boxes[i].y) +
           "\" width=\"" + decimal(boxes[i].width) + "\" height=\"" + std::to_string(KEY_HEIGHT) +
           "\"";
    if (note.velocity < HIGHEST_VELOCITY) out += " opacity=\"" + decimal(boxes[i].opacity) + "\"";
    out += "><title>" + xml_text(note_title(note, where)) + "</title></rect>\n";
  }
  out += "</g>\n";
}

// The length of one UTF-8 sequence at the start of `text` that XML allows, or 0.
std::size_t xml_character_length(std::string_view text) {
  const Utf8Sequence sequence = utf8_at(text, 0);
  const char32_t code = sequence.code;
  // The comparison's result becomes the length: 1 for an allowed character, 0 for a control
  // character other than tab, line feed and carriage return.
  if (sequence.length == 1) return code >= 0x20 || code == '\t' || code == '\n' || code == '\r';
  const bool not_a_character = code == 0xFFFE || code == 0xFFFF;
  return not_a_character ? 0 : sequence.length;
}

}  // namespace

// Works for element text and for quoted attribute values alike, since both kinds of quotes are
// escaped too.
std::string xml_text(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const std::size_t length = xml_character_length(text);
    // Only single-byte characters can need an entity. Longer sequences and rejected bytes share
    // the default case through the NUL.
    switch (length == 1 ? text[0] : '\0') {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += length == 0 ? REPLACEMENT : text.substr(0, length);
    }
    // A length of 0 still drops one byte, which the replacement character stands for; without this
    // the loop would never end.
    text.remove_prefix(std::max<std::size_t>(length, 1));
  }
  return out;
}

std::string note_title(const SoundingNote& note, std::optional<SourcePosition> where) {
  std::string title = key_name(note.key) + " " + std::string(words::length_spelling(note.ticks)) +
                      " (" + words::counted(note.ticks, "tick") + ")";
  if (where) title += " at " + std::to_string(where->line) + ":" + std::to_string(where->column);
  if (note.velocity == 0) title += ", silent";
  return title;
}

namespace {

// The picture up to its notes: the head, lanes and guides, bar lines, tempo
// marks and channel ends.
std::string frame_svg(const Performance& performance, const RollOptions& options,
                      const Layout& layout) {
  const std::string width = std::to_string(layout.width);
  const std::string height = std::to_string(layout.height);
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += R"(<svg xmlns="http://www.w3.org/2000/svg" width=")" + width + "\" height=\"" + height +
         "\" viewBox=\"0 0 " + width + " " + height + "\">\n";
  out += "<title>" + xml_text(options.title) + "</title>\n";
  out += "<style>" + std::string(STYLE) + "</style>\n";
  out += "<rect width=\"" + width + "\" height=\"" + height + "\" fill=\"#fff\"/>\n";

  const std::int64_t seconds_hundredths =
      std::llround(performance.seconds_at(performance.end_tick) * HUNDREDTHS);
  text(out, "font-weight=\"bold\"", std::to_string(LABEL_PAD), TITLE_Y,
       std::string(options.title) + ": " + words::counted(performance.end_tick, "tick") + ", " +
           decimal(seconds_hundredths) + " s");
  for (const Lane& lane : layout.lanes) lane_background(out, layout, lane);
  bar_lines(out, layout, performance.end_tick);
  tempo_marks(out, layout, performance);
  for (const Lane& lane : layout.lanes) channel_end(out, layout, lane, performance.end_tick);
  return out;
}

}  // namespace

std::string render_roll(const Performance& performance, const RollOptions& options) {
  const Layout layout(performance, options.meter);
  std::string out = frame_svg(performance, options, layout);
  for (const Lane& lane : layout.lanes) notes(out, layout, lane, options.origin_of);
  out += "</svg>\n";
  return out;
}

RollFrame render_roll_frame(const Performance& performance, const RollOptions& options) {
  const Layout layout(performance, options.meter);
  RollFrame frame{
      frame_svg(performance, options, layout), {}, {}, KEY_HEIGHT, LEFT, layout.pixels_per_tick()};
  for (const Lane& lane : layout.lanes) {
    frame.channels.push_back(lane.channel->channel);
    frame.svg += notes_group(lane) + "</g>\n";
    note_boxes(frame.boxes, layout, lane);
  }
  frame.svg += "</svg>\n";
  return frame;
}

}  // namespace kvmc::preview

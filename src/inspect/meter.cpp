// Reading a meter, and ticks as bars and beats.
#include "inspect/meter.hpp"

#include <charconv>

#include "songfile/words.hpp"
namespace kvmc {

namespace {

// Reads a meter such as "3/4" and names a tick's place by bar, beat and leftover ticks.
// parse_meter refuses text around the numbers and any unit that does not divide the whole note
// evenly, so a beat is a whole number of ticks.
std::optional<std::int64_t> whole_number(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Meter> parse_meter(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto beats = whole_number(text.substr(0, slash));
  const auto unit = whole_number(text.substr(slash + 1));
  if (!beats || !unit || *beats < 1 || *beats > MOST_BEATS || *unit < 1) return std::nullopt;
  // A power of two has a single bit set: 8 & 7 is 0, but 6 & 5 is 4. Zero would pass too, and is
  // refused above.
  const bool power_of_two = (*unit & (*unit - 1)) == 0;
  if (!power_of_two || event::WHOLE_NOTE_TICKS % *unit != 0) return std::nullopt;
  return Meter{*beats, *unit};
}

std::string bar_and_beat(std::int64_t tick, const Meter& meter) {
  const std::int64_t bar = meter.ticks_per_bar();
  const std::int64_t beat = meter.ticks_per_beat();
  std::string text =
      "bar " + std::to_string(tick / bar + 1) + ", beat " + std::to_string(tick % bar / beat + 1);
  if (tick % beat != 0) text += " + " + words::counted(tick % beat, "tick");
  return text;
}

}  // namespace kvmc

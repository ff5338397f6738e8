// The tempo map: one segment per tempo change, each knowing when it starts.
#include "preview/tempo_map.hpp"

#include <algorithm>

namespace kvmc::preview {

namespace {

// The tempo must be positive, as it is a divisor; at 120 a quarter lasts 0.5 seconds.
double seconds_per_tick(int quarters_per_minute) {
  return SECONDS_PER_MINUTE / (static_cast<double>(quarters_per_minute) * TICKS_PER_QUARTER);
}

}  // namespace

std::vector<TempoChange> tempo_changes(std::span<const TempoChange> tempo) {
  std::vector<TempoChange> changes;
  for (const TempoChange& change : tempo) {
    if (!changes.empty() && changes.back().tick == change.tick) {
      changes.back() = change;
    } else {
      changes.push_back(change);
    }
    const std::size_t count = changes.size();
    // One pop is enough, since the entries before the last already differ from their neighbours.
    if (count >= 2 && changes[count - 2].quarters_per_minute == change.quarters_per_minute) {
      changes.pop_back();
    }
  }
  return changes;
}

TempoMap::TempoMap(std::span<const TempoChange> tempo) {
  // Covers ticks before the first change and gives the loop a segment to build on; a change at
  // tick 0 just adds another.
  segments_.push_back({0, 0.0, seconds_per_tick(INITIAL_TEMPO)});
  for (const TempoChange& change : tempo) {
    const Segment& last = segments_.back();
    // Worked out before the push, which may reallocate and leave `last` dangling. With 120 for two
    // quarters, then 60, the second segment starts at 1.0 seconds.
    const double start =
        last.start_seconds + static_cast<double>(change.tick - last.tick) * last.seconds_per_tick;
    // Of changes at one tick, the last one found below is the one in force.
    segments_.push_back({change.tick, start, seconds_per_tick(change.quarters_per_minute)});
  }
}

double TempoMap::seconds_at(std::int64_t tick) const {
  // Finds the first segment beginning after `tick`, so the one before it is in force, even when it
  // begins exactly at `tick`.
  const auto after =
      std::upper_bound(segments_.begin(), segments_.end(), tick,
                       [](std::int64_t at, const Segment& segment) { return at < segment.tick; });
  const Segment& segment = after == segments_.begin() ? segments_.front() : *std::prev(after);
  return segment.start_seconds +
         static_cast<double>(tick - segment.tick) * segment.seconds_per_tick;
}

}  // namespace kvmc::preview

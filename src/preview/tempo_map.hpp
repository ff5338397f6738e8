// Ticks to seconds through the tempo changes of a performance, for the
// renderers that lay notes out in time.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "preview/performance.hpp"

namespace kvmc::preview {

inline constexpr double SECONDS_PER_MINUTE = 60.0;

// The changes that change the tempo, in tick order: of several at one tick only
// the last, and none that repeats the tempo already in force.
std::vector<TempoChange> tempo_changes(std::span<const TempoChange> tempo);

class TempoMap {
 public:
  // `tempo` in tick order with positive tempos; none means 120 throughout.
  explicit TempoMap(std::span<const TempoChange> tempo);

  // Seconds from tick 0 to `tick` (0 or more).
  double seconds_at(std::int64_t tick) const;

 private:
  struct Segment {
    std::int64_t tick = 0;       // where its tempo begins
    double start_seconds = 0.0;  // seconds_at(tick)
    double seconds_per_tick = 0.0;
  };
  std::vector<Segment> segments_;  // never empty; the first at tick 0
};

}  // namespace kvmc::preview

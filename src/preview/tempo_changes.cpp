// Tempo changes without the ones that change nothing.
#include "preview/tempo_changes.hpp"

#include <cstddef>

namespace kvmc::preview {

// Relies on tick order: only the last kept change is checked for an equal tick.
std::vector<TempoChange> tempo_changes(std::span<const TempoChange> tempo) {
  std::vector<TempoChange> changes;
  for (const TempoChange& change : tempo) {
    if (!changes.empty() && changes.back().tick == change.tick) {
      changes.back() = change;
    } else {
      changes.push_back(change);
    }
    const std::size_t count = changes.size();
    // Tested after a replacement too: with 120, then 150 and 120 at one later tick, the 120
    // replaces 150 and is dropped.
    if (count >= 2 && changes[count - 2].quarters_per_minute == change.quarters_per_minute) {
      changes.pop_back();
    }
  }
  return changes;
}

}  // namespace kvmc::preview

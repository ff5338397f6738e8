// The tempo changes a listener hears, for the renderers that show or write
// them one by one.
#pragma once

#include <span>
#include <vector>

#include "preview/performance.hpp"

namespace kvmc::preview {

// The changes that change the tempo, in tick order: of several at one tick only
// the last, and none that repeats the tempo already in force.
std::vector<TempoChange> tempo_changes(std::span<const TempoChange> tempo);

}  // namespace kvmc::preview

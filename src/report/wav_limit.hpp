// The one song too long to render: more than an hour of samples.
#pragma once

#include <optional>
#include <string>

#include "preview/performance.hpp"

namespace kvmc {

// Why `performance` is refused at `rate` ("name: the song lasts 4000 seconds;
// ..."), or nothing when it fits. Asked before the samples are allocated: an
// hour at 192000 Hz is 1.4 GB.
std::optional<std::string> wav_refusal(const preview::Performance& performance,
                                       const std::string& name, int rate);

}  // namespace kvmc

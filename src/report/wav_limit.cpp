// The refusal of a song longer than a WAV file may be.
#include "report/wav_limit.hpp"

#include <cmath>
#include <cstdint>

#include "preview/wav.hpp"

namespace kvmc {

std::optional<std::string> wav_refusal(const preview::Performance& performance,
                                       const std::string& name, int rate) {
  if (preview::wav_samples(performance, rate) <= preview::longest_wav_samples(rate)) {
    return std::nullopt;
  }
  const double seconds = performance.seconds_at(performance.end_tick);
  return name + ": the song lasts " +
         std::to_string(static_cast<std::int64_t>(std::ceil(seconds))) +
         " seconds; wav renders at most " + std::to_string(preview::LONGEST_WAV_SECONDS) +
         " seconds (one hour)";
}

}  // namespace kvmc

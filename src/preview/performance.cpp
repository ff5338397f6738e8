// The timed walk of each channel heard through the preview's conventions:
// loudness from V, the sounding part from Q, keys from note codes.
#include "preview/performance.hpp"

#include <algorithm>
#include <cmath>

#include "songfile/decoder.hpp"

namespace kvmc::preview {

// Multiplying before dividing loses less to truncation: 20 ticks at Q7 give 140 / 8 = 17, where
// dividing first would give 14. A very short note can come out as 0, such as 4 ticks at Q1.
std::int64_t sounding_of(std::int64_t ticks, int quantize) {
  return quantize >= 1 && quantize <= event::HIGHEST_QUANTIZE
             ? ticks * quantize / event::HIGHEST_QUANTIZE
             : ticks;
}

namespace {

ChannelPerformance play_channel(const ChannelTimeline& timeline) {
  ChannelPerformance channel;
  channel.channel = timeline.channel;
  channel.end_tick = timeline.end_tick;
  for (const TimedEvent& timed : timeline.played_events()) {
    // Silent events add no note, but the gap remains because each note carries its own tick.
    if (!timed.sounds()) continue;
    channel.notes.push_back({timed.tick, timed.ticks,
                             sounding_of(timed.ticks, timed.after.quantize),
                             int{timed.event.code} + MIDI_KEY_OFFSET,
                             velocity_of(timed.after.volume), timed.event.offset});
  }
  return channel;
}

}  // namespace

// Rounds halves away from zero, then clips: V10 is 63.5 and becomes 64, V21 is clipped to 127, and
// a negative volume gives 0.
int velocity_of(int volume) {
  const long velocity =
      std::lround(HIGHEST_VELOCITY * static_cast<double>(volume) / event::HIGHEST_VOLUME);
  return static_cast<int>(std::clamp<long>(velocity, 0, HIGHEST_VELOCITY));
}

Performance perform(const SongTimeline& song) {
  Performance performance;
  performance.tempo = song.tempo;
  performance.end_tick = song.end_tick;
  for (const ChannelTimeline& channel : song.channels) {
    performance.channels.push_back(play_channel(channel));
  }
  return performance;
}

Performance perform(std::span<const std::uint8_t> song) {
  const Decoded<SongLayout> layout = decode_song_file(song);
  // A song that fails to decode yields an empty performance, with no channels and end tick 0,
  // rather than an error.
  if (!layout) return {};
  return perform(walk_song(*layout));
}

}  // namespace kvmc::preview

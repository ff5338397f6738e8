// Playing a song file's events onto one time line, as the preview hears them.
#include "preview/performance.hpp"

#include <algorithm>
#include <cmath>

#include "songfile/decoder.hpp"
#include "songfile/events.hpp"
#include "source/song_model.hpp"

namespace kvmc::preview {

namespace {

constexpr int HIGHEST_VELOCITY = 127;
constexpr int WHOLE_QUANTIZE = 8;  // Q 8: the whole length sounds
constexpr double SECONDS_PER_MINUTE = 60.0;

struct TempoMark {
  std::int64_t tick;
  int quarters_per_minute;
};

// Walks one channel's events up to its end marker.
ChannelPerformance play_channel(std::size_t n, std::span<const std::uint8_t> code,
                                std::vector<TempoMark>& tempo) {
  ChannelPerformance channel;
  channel.channel = n;
  std::int64_t tick = 0;
  std::int64_t default_length = INITIAL_DEFAULT_LENGTH;
  int velocity = velocity_of(FULL_VOLUME);
  int quantize = WHOLE_QUANTIZE;
  for (const Event& event : decode_events(code)) {
    if (event.kind == event::Kind::END || event.cut_off) break;
    const std::int64_t ticks = event.length ? std::int64_t{*event.length} : default_length;
    switch (event.kind) {
      case event::Kind::NOTE: {
        const std::int64_t sounding =
            quantize >= 1 && quantize <= WHOLE_QUANTIZE ? ticks * quantize / WHOLE_QUANTIZE : ticks;
        channel.notes.push_back(
            {tick, ticks, sounding, int{event.code} + MIDI_KEY_OFFSET, velocity, event.offset});
        tick += ticks;
        break;
      }
      case event::Kind::REST:
      case event::Kind::W: tick += ticks; break;
      case event::Kind::DEFAULT_LENGTH: default_length = event.operand; break;
      case event::Kind::VOLUME: velocity = velocity_of(event.operand); break;
      case event::Kind::QUANTIZE: quantize = event.operand; break;
      case event::Kind::TEMPO:
        if (event.operand > 0) tempo.push_back({tick, event.operand});
        break;
      default: break;  // S, backslash and unknown bytes change nothing here
    }
  }
  channel.end_tick = tick;
  return channel;
}

}  // namespace

int velocity_of(int volume) {
  const long velocity = std::lround(HIGHEST_VELOCITY * static_cast<double>(volume) / FULL_VOLUME);
  return static_cast<int>(std::clamp<long>(velocity, 0, HIGHEST_VELOCITY));
}

double Performance::seconds_at(std::int64_t tick) const {
  double seconds = 0;
  std::int64_t from = 0;
  int rate = INITIAL_TEMPO;
  for (const TempoChange& change : tempo) {
    if (change.tick >= tick) break;
    seconds +=
        static_cast<double>(change.tick - from) / TICKS_PER_QUARTER * SECONDS_PER_MINUTE / rate;
    from = change.tick;
    rate = change.quarters_per_minute;
  }
  return seconds + static_cast<double>(tick - from) / TICKS_PER_QUARTER * SECONDS_PER_MINUTE / rate;
}

Performance perform(std::span<const std::uint8_t> song) {
  Performance performance;
  performance.tempo.push_back({0, INITIAL_TEMPO});
  const Decoded<SongLayout> layout = decode_song_file(song);
  if (!layout || !layout->s_table || layout->s_table->items.empty()) return performance;
  std::vector<TempoMark> marks;
  const ScoreItem& score = layout->s_table->items.front();
  for (std::size_t n = 0; n < score.channels.size(); ++n) {
    if (!score.channels[n]) continue;
    performance.channels.push_back(play_channel(n, *score.channels[n], marks));
    performance.end_tick = std::max(performance.end_tick, performance.channels.back().end_tick);
  }
  // A T of any channel sets the tempo for all; at one tick the higher channel
  // wins, as the marks come in channel order and the sort keeps it.
  std::stable_sort(marks.begin(), marks.end(),
                   [](const TempoMark& a, const TempoMark& b) { return a.tick < b.tick; });
  for (const TempoMark& mark : marks) {
    if (performance.tempo.back().tick == mark.tick) {
      performance.tempo.back().quarters_per_minute = mark.quarters_per_minute;
    } else {
      performance.tempo.push_back({mark.tick, mark.quarters_per_minute});
    }
  }
  return performance;
}

}  // namespace kvmc::preview

// The walk of the event code and the tempo map's running sums.
#include "songfile/timeline.hpp"

#include <algorithm>
#include <utility>

namespace kvmc {

namespace {

constexpr double SECONDS_PER_MINUTE = 60.0;

// The seconds `ticks` last at `tempo` quarter notes per minute.
double span_seconds(std::int64_t ticks, int tempo) {
  return static_cast<double>(ticks) / player::TICKS_PER_QUARTER * SECONDS_PER_MINUTE / tempo;
}

// The state `event` leaves behind `state`.
PlayerState next_state(PlayerState state, const Event& event) {
  switch (event.kind) {
    case event::Kind::DEFAULT_LENGTH: state.default_length = event.operand; break;
    case event::Kind::VOLUME: state.volume = event.operand; break;
    case event::Kind::QUANTIZE: state.quantize = event.operand; break;
    case event::Kind::TEMPO:
      if (event.operand > 0) state.tempo = event.operand;
      break;
    default: break;  // S, backslash and unknown bytes change nothing
  }
  return state;
}

}  // namespace

const TimedEvent* ChannelTimeline::event_at(std::size_t offset) const {
  const auto after = std::upper_bound(
      events.begin(), events.end(), offset,
      [](std::size_t at, const TimedEvent& timed) { return at < timed.event.offset; });
  if (after == events.begin()) return nullptr;
  const TimedEvent& timed = *std::prev(after);
  return offset < timed.event.offset + timed.event.size ? &timed : nullptr;
}

ChannelTimeline walk_channel(std::size_t channel, std::span<const std::uint8_t> code,
                             std::vector<TimedEvent> buffer) {
  ChannelTimeline timeline;
  timeline.channel = channel;
  timeline.code = code;
  timeline.events = std::move(buffer);
  timeline.events.clear();
  // Counted first, the events are allocated once and packed, not copied as
  // the vector doubles. Room left by a walk before is taken as it is: the
  // next version of a song seldom outgrows it, and when it does, it grows.
  if (timeline.events.capacity() == 0) timeline.events.reserve(count_events(code));
  PlayerState state;
  std::int64_t tick = 0;
  bool playing = true;
  for (std::size_t at = 0; at < code.size(); at += timeline.events.back().event.size) {
    // Made where it is kept, not copied there.
    TimedEvent& timed = timeline.events.emplace_back();
    timed.event = decode_event(code, at);
    timed.tick = tick;
    timed.after = state;
    const Event& event = timed.event;
    if (playing && event.cut_off) playing = false;  // the player reads no further
    if (playing) {
      if (timed.takes_time()) {
        timed.ticks = event.length ? std::int64_t{*event.length} : state.default_length;
      }
      state = next_state(state, event);
      timed.after = state;
      tick += timed.ticks;
      ++timeline.played;
      if (event.kind == event::Kind::END) playing = false;
    }
  }
  timeline.end_tick = tick;
  return timeline;
}

TempoMap::TempoMap() : TempoMap(std::vector<TempoChange>{}) {}

TempoMap::TempoMap(std::vector<TempoChange> changes) {
  // At one tick the last change given wins: the sort keeps their order.
  std::stable_sort(changes.begin(), changes.end(),
                   [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
  changes_.push_back({0, player::INITIAL_TEMPO});
  for (const TempoChange& change : changes) {
    if (changes_.back().tick == change.tick) {
      changes_.back().quarters_per_minute = change.quarters_per_minute;
    } else {
      changes_.push_back(change);
    }
  }
  seconds_.reserve(changes_.size());
  double seconds = 0;
  std::int64_t from = 0;
  int tempo = player::INITIAL_TEMPO;
  for (const TempoChange& change : changes_) {
    seconds += span_seconds(change.tick - from, tempo);
    seconds_.push_back(seconds);
    from = change.tick;
    tempo = change.quarters_per_minute;
  }
}

std::vector<TempoChange> TempoMap::heard() const {
  std::vector<TempoChange> heard;
  for (const TempoChange& change : changes_) {
    if (heard.empty() || heard.back().quarters_per_minute != change.quarters_per_minute) {
      heard.push_back(change);
    }
  }
  return heard;
}

double TempoMap::seconds_at(std::int64_t tick) const {
  // The last change strictly before `tick`: a change at `tick` itself starts
  // only the time behind it.
  const auto after =
      std::lower_bound(changes_.begin(), changes_.end(), tick,
                       [](const TempoChange& change, std::int64_t at) { return change.tick < at; });
  if (after == changes_.begin()) return span_seconds(tick, player::INITIAL_TEMPO);
  const auto k = static_cast<std::size_t>(after - changes_.begin()) - 1;
  return seconds_[k] + span_seconds(tick - changes_[k].tick, changes_[k].quarters_per_minute);
}

SongTimeline walk_song(const SongLayout& layout) {
  if (!layout.s_table || layout.s_table->items.empty()) return {};
  return walk_channels(layout.s_table->items.front().channels);
}

SongTimeline walk_channels(
    const std::array<std::optional<std::span<const std::uint8_t>>, CHANNEL_COUNT>& channels,
    std::vector<ChannelTimeline> recycled) {
  std::array<std::vector<TimedEvent>, CHANNEL_COUNT> rooms;
  for (ChannelTimeline& channel : recycled) {
    if (channel.channel < CHANNEL_COUNT) rooms[channel.channel] = std::move(channel.events);
  }
  SongTimeline song;
  song.channels = std::move(recycled);
  song.channels.clear();
  song.channels.reserve(static_cast<std::size_t>(std::count_if(
      channels.begin(), channels.end(), [](const auto& code) { return code.has_value(); })));
  std::vector<TempoChange> changes;
  for (std::size_t n = 0; n < channels.size(); ++n) {
    if (!channels[n]) continue;
    const ChannelTimeline& channel =
        song.channels.emplace_back(walk_channel(n, *channels[n], std::move(rooms[n])));
    song.end_tick = std::max(song.end_tick, channel.end_tick);
    for (const TimedEvent& timed : channel.played_events()) {
      if (timed.event.kind == event::Kind::TEMPO && timed.event.operand > 0) {
        changes.push_back({timed.tick, timed.event.operand});
      }
    }
  }
  song.tempo = TempoMap(std::move(changes));
  return song;
}

}  // namespace kvmc

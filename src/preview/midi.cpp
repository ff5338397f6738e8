// The Standard MIDI File writer: header chunk, conductor track, channel
// tracks, each track's length filled in once its events are written.
#include "preview/midi.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "preview/midi_format.hpp"
#include "support/bytes.hpp"

namespace kvmc::preview {

namespace {

constexpr std::uint16_t FORMAT_TRACKS_IN_STEP = 1;  // format 1: all tracks play at once
constexpr std::uint8_t RELEASE_VELOCITY = 64;       // the default, "no release velocity"

// A track's events, each behind the delta time from the one before.
class TrackWriter {
 public:
  // The writer keeps the position of the length field as an index, because later appends may move
  // the vector's storage. All tracks append to the same vector, so one must be finished before the
  // next is constructed.
  explicit TrackWriter(std::vector<std::uint8_t>& out) : out_(out) {
    out_.insert(out_.end(), TRACK_ID.begin(), TRACK_ID.end());
    length_at_ = out_.size();
    append_be32(out_, 0);  // filled in by finish()
  }

  // Stamped at tick 0, so it has to come before any event at a later tick.
  void name(std::string_view text) {
    meta(0, META_TRACK_NAME);
    variable_length(text.size());
    out_.insert(out_.end(), text.begin(), text.end());
  }

  void tempo(std::int64_t tick, std::uint32_t microseconds_per_quarter) {
    meta(tick, META_TEMPO);
    out_.push_back(TEMPO_LENGTH);
    append_be24(out_, microseconds_per_quarter);
  }

  void channel_event(std::int64_t tick, std::uint8_t status, std::uint8_t data) {
    delta(tick);
    out_.push_back(status);
    out_.push_back(data);
  }

  // Goes through the one-data-byte form, so the delta time is written just once, then adds the
  // second byte.
  void channel_event(std::int64_t tick, std::uint8_t status, std::uint8_t data1,
                     std::uint8_t data2) {
    channel_event(tick, status, data1);
    out_.push_back(data2);
  }

  // Call once, last. The end event never goes before the last event written, which would make its
  // delta negative.
  void finish(std::int64_t end_tick) {
    meta(std::max(end_tick, tick_), META_END_OF_TRACK);
    out_.push_back(0);  // its data length
    // Counts what follows the four length bytes. For the first track the field sits at 18, after
    // the 14-byte header and the id, so 42 bytes in all give 20.
    const std::size_t length = out_.size() - length_at_ - 4;
    put_be32(std::span(out_).subspan(length_at_, 4), static_cast<std::uint32_t>(length));
  }

 private:
  void meta(std::int64_t tick, std::uint8_t type) {
    delta(tick);
    out_.push_back(META);
    out_.push_back(type);
  }

  // Ticks must not decrease from call to call: a negative difference would turn into a huge
  // unsigned number.
  void delta(std::int64_t tick) {
    variable_length(static_cast<std::uint64_t>(tick - tick_));
    tick_ = tick;
  }

  // Seven bits to a byte, most significant first.
  void variable_length(std::uint64_t value) {
    // Ten groups of seven bits are enough for any 64-bit value. They are collected lowest first
    // and written in reverse: 200 splits into 72 and 1 and comes out as 0x81 0x48.
    std::array<std::uint8_t, 10> groups{};
    std::size_t count = 0;
    // The body runs at least once, so a delta of 0 still takes its one byte.
    do {
      groups[count++] = static_cast<std::uint8_t>(value & VLQ_MASK);
      value >>= VLQ_PAYLOAD_BITS;
    } while (value != 0);
    while (count > 1) out_.push_back(groups[--count] | VLQ_MORE);
    out_.push_back(groups[0]);
  }

  std::vector<std::uint8_t>& out_;
  std::size_t length_at_ = 0;
  std::int64_t tick_ = 0;
};

void channel_track(std::vector<std::uint8_t>& out, const ChannelPerformance& channel) {
  const auto midi_channel = static_cast<std::uint8_t>(channel.channel);
  TrackWriter track(out);
  track.name("channel " + std::to_string(channel.channel));
  track.channel_event(0, PROGRAM_CHANGE | midi_channel, MIDI_PROGRAM);
  // A channel's notes follow one another, so each note's off comes before the next on.
  for (const SoundingNote& note : channel.notes) {
    // A skipped note leaves the writer's tick alone, so the next event's delta spans it like a
    // rest.
    if (note.velocity == 0 || note.sounding == 0) continue;  // a note on of velocity 0 is an off
    const auto key = static_cast<std::uint8_t>(note.key);
    track.channel_event(note.tick, NOTE_ON | midi_channel, key,
                        static_cast<std::uint8_t>(note.velocity));
    // A 48-tick note at tick 48 under Q4 goes off at 72; if the next starts at 96, its delta is
    // 24.
    track.channel_event(note.tick + note.sounding, NOTE_OFF | midi_channel, key, RELEASE_VELOCITY);
  }
  // Ending at the channel's end rather than its last note keeps trailing rests in the track's
  // length.
  track.finish(channel.end_tick);
}

// Left unclamped so that slower_than_midi can see the excess; the floor of 1 prevents division by
// zero.
double quarter_microseconds(int quarters_per_minute) {
  return std::round(MICROSECONDS_PER_MINUTE / std::max(quarters_per_minute, 1));
}

}  // namespace

// T120 gives 500000 and T4 15000000, which fits; T3 would need 20000000 and is cut to the limit
// before the cast.
std::uint32_t midi_tempo(int quarters_per_minute) {
  return static_cast<std::uint32_t>(
      std::min(quarter_microseconds(quarters_per_minute), double{SLOWEST_MIDI_TEMPO}));
}

bool slower_than_midi(int quarters_per_minute) {
  return quarter_microseconds(quarters_per_minute) > SLOWEST_MIDI_TEMPO;
}

std::vector<std::uint8_t> render_midi(const Performance& performance) {
  std::vector<std::uint8_t> out;
  out.insert(out.end(), HEADER_ID.begin(), HEADER_ID.end());
  append_be32(out, HEADER_LENGTH);
  append_be16(out, FORMAT_TRACKS_IN_STEP);
  // The extra one is the conductor track.
  append_be16(out, static_cast<std::uint32_t>(1 + performance.channels.size()));
  append_be16(out, MIDI_DIVISION);

  TrackWriter conductor(out);
  conductor.name("tempo");
  for (const TempoChange& change : performance.tempo.heard()) {
    conductor.tempo(change.tick, midi_tempo(change.quarters_per_minute));
  }
  // The conductor runs to the song's end, even if its last tempo change comes much earlier.
  conductor.finish(performance.end_tick);

  for (const ChannelPerformance& channel : performance.channels) channel_track(out, channel);
  return out;
}

std::vector<std::string> midi_warnings(const Performance& performance) {
  std::array<char, 16> slowest{};
  std::snprintf(slowest.data(), slowest.size(), "%.2f", SLOWEST_MIDI_QUARTERS_PER_MINUTE);
  // Tempos already warned of: T2, T3, T2 gives two warnings, for 2 and then 3.
  std::vector<int> slow;
  std::vector<std::string> warnings;
  for (const TempoChange& change : performance.tempo.heard()) {
    const int tempo = change.quarters_per_minute;
    if (!slower_than_midi(tempo) || std::find(slow.begin(), slow.end(), tempo) != slow.end()) {
      continue;
    }
    slow.push_back(tempo);
    warnings.push_back("tempo " + std::to_string(tempo) +
                       " is slower than a MIDI file can hold: written as the slowest, " +
                       slowest.data());
  }
  return warnings;
}

}  // namespace kvmc::preview

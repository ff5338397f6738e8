// From a MIDI file's notes to four channels of items: the time scale and the
// grid, the chosen MIDI channels, the playable octaves, the voices, the
// volumes, and each tempo change put into a channel that can carry it.
#include "import/import.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>

#include "import/counted.hpp"
#include "import/mml_writer.hpp"
#include "preview/midi.hpp"
#include "preview/midi_format.hpp"
#include "preview/performance.hpp"
#include "songfile/events.hpp"
#include "songfile/words.hpp"
#include "source/song_model.hpp"

namespace kvmc::import {

namespace {

constexpr std::int64_t SECONDS_IN_MINUTE = std::chrono::seconds(std::chrono::minutes(1)).count();
// T is a signed 16-bit operand, and one of 0 or less changes nothing.
constexpr int FASTEST_TEMPO = std::numeric_limits<std::int16_t>::max();
// The note codes the player sounds: a note's first byte is twice its code.
constexpr int LOWEST_CODE = event::form_for(event::Kind::NOTE).first / 2;
constexpr int HIGHEST_CODE = event::form_for(event::Kind::NOTE).last / 2;

// Ticks of 192 to a whole note = file ticks * numerator / denominator.
struct TimeScale {
  std::int64_t numerator = preview::TICKS_PER_QUARTER;
  std::int64_t denominator = 1;
};

// SMPTE time has seconds and no quarter notes: they are counted at the tempo
// that stands before any T, so the song plays at its own speed.
TimeScale time_scale(const MidiDivision& division) {
  if (division.ticks_per_quarter != 0)
    return {preview::TICKS_PER_QUARTER, division.ticks_per_quarter};
  const std::int64_t per_minute = std::int64_t{preview::TICKS_PER_QUARTER} * preview::INITIAL_TEMPO;
  if (division.frames_per_second == NTSC_FRAMES) {
    return {per_minute * NTSC_SECONDS,
            SECONDS_IN_MINUTE * NTSC_FRAMES_IN * division.ticks_per_frame};
  }
  return {per_minute, SECONDS_IN_MINUTE * division.frames_per_second * division.ticks_per_frame};
}

// Puts file ticks on the grid, nearest point first, halves rounding up, and
// keeps the largest distance moved.
class Grid {
 public:
  Grid(TimeScale scale, std::int64_t step) : scale_(scale), step_(step) {}

  std::int64_t snap(std::int64_t tick) {
    const std::int64_t snapped = at(tick);
    largest_ = std::max(largest_, std::abs(snapped * scale_.denominator - tick * scale_.numerator));
    return snapped;
  }

  // Where `tick` lies in ticks of 192 to a whole note, off the grid.
  double exact(std::int64_t tick) const {
    return static_cast<double>(tick * scale_.numerator) / static_cast<double>(scale_.denominator);
  }

  // The point nearest `tick`, the move not kept.
  std::int64_t at(std::int64_t tick) const {
    const std::int64_t scaled = tick * scale_.numerator;  // in 1/denominator ticks
    const std::int64_t unit = scale_.denominator * step_;
    return (2 * scaled + unit) / (2 * unit) * step_;
  }

  std::int64_t step() const { return step_; }
  double largest_shift() const {
    return static_cast<double>(largest_) / static_cast<double>(scale_.denominator);
  }

 private:
  TimeScale scale_;
  std::int64_t step_;
  std::int64_t largest_ = 0;
};

// A note on the grid, before it has a channel.
struct GridNote {
  std::int64_t start = 0;
  std::int64_t end = 0;
  double heard_end = 0;  // where the file ends it, off the grid
  int code = 0;
  int volume = 0;
  std::size_t choice = 0;  // the place of its MIDI channel in the chosen list
};

// "bars 3, 5-7 and 12", at most a few ranges and then how many more.
std::string bar_list(const std::set<std::int64_t>& bars) {
  constexpr std::size_t SHOWN = 8;
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  for (std::int64_t bar : bars) {
    if (!ranges.empty() && ranges.back().second + 1 == bar) {
      ranges.back().second = bar;
    } else {
      ranges.emplace_back(bar, bar);
    }
  }
  std::string text = words::is_singular(static_cast<std::int64_t>(bars.size())) ? "bar " : "bars ";
  for (std::size_t i = 0; i < ranges.size() && i < SHOWN; ++i) {
    if (i > 0) text += i + 1 == ranges.size() ? " and " : ", ";
    text += std::to_string(ranges[i].first);
    if (ranges[i].second != ranges[i].first) text += "-" + std::to_string(ranges[i].second);
  }
  if (ranges.size() > SHOWN)
    text +=
        " and " + words::counted(static_cast<std::int64_t>(ranges.size() - SHOWN), "more range");
  return text;
}

// The V whose velocity lies nearest, a tie going to the louder; never V0,
// which would silence a note the file sounds.
int volume_of(int velocity) {
  int best = 1;
  for (int volume = 2; volume <= event::HIGHEST_VOLUME; ++volume) {
    if (std::abs(preview::velocity_of(volume) - velocity) <=
        std::abs(preview::velocity_of(best) - velocity)) {
      best = volume;
    }
  }
  return best;
}

// The T whose MIDI tempo lies nearest: midi_tempo falls as T rises.
int tempo_of(std::uint32_t microseconds_per_quarter) {
  int low = 1;
  int high = FASTEST_TEMPO;
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (preview::midi_tempo(middle) > microseconds_per_quarter) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  // low is the slowest T at or above the tempo; the one below may be nearer.
  if (low > 1 && preview::midi_tempo(low - 1) - microseconds_per_quarter <
                     microseconds_per_quarter - preview::midi_tempo(low)) {
    return low - 1;
  }
  return low;
}

std::vector<int> chosen_channels(const ImportOptions& options) {
  if (!options.channels.empty()) return options.channels;
  std::vector<int> all;
  for (int channel = 1; channel <= preview::MIDI_CHANNELS; ++channel) {
    if (channel != DRUM_CHANNEL) all.push_back(channel);
  }
  return all;
}

struct Placed {
  std::array<std::vector<GridNote>, CHANNEL_COUNT> channels;
  std::set<std::int64_t> dropped_bars;
  std::size_t dropped = 0;
};

Placed place_voices(std::vector<GridNote> notes, const Arrangement& song) {
  std::stable_sort(notes.begin(), notes.end(), [](const GridNote& a, const GridNote& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.choice != b.choice) return a.choice < b.choice;
    return a.code > b.code;
  });
  Placed placed;
  std::array<std::int64_t, CHANNEL_COUNT> free_from{};
  for (const GridNote& note : notes) {
    std::size_t channel = note.choice % CHANNEL_COUNT;
    if (free_from[channel] > note.start) {
      channel = 0;
      while (channel < CHANNEL_COUNT && free_from[channel] > note.start) ++channel;
    }
    if (channel == CHANNEL_COUNT) {
      ++placed.dropped;
      placed.dropped_bars.insert(song.bar_at(note.start));
      continue;
    }
    free_from[channel] = note.end;
    placed.channels[channel].push_back(note);
  }
  return placed;
}

// Whether `tick` falls inside a note of `notes` (in order, none overlapping),
// and which one.
std::optional<std::size_t> note_across(const std::vector<GridNote>& notes, std::int64_t tick) {
  const auto after = std::partition_point(notes.begin(), notes.end(),
                                          [&](const GridNote& note) { return note.start < tick; });
  if (after == notes.begin()) return std::nullopt;
  const auto before = std::prev(after);
  if (before->end <= tick) return std::nullopt;
  return static_cast<std::size_t>(before - notes.begin());
}

// The tempo changes from the start of the song, `from` on the grid, to
// `to` (through it when `to_the_end`, the song running to the file's end), each a T the player
// knows, the song ending at `end`. A whole tempo is its T. One between two T is written as the
// nearer at first, then as the other of the two wherever holding on would let the song's time drift
// more than half a grid step from the file's by the next point where a T may stand: the error is
// carried forward over the whole piece, not begun again at each change. `points` are where a T may
// stand besides the file's changes: the notes' starts, where a channel is free.
struct KeptTime {
  std::vector<TempoChange> changes;        // heard ones, from `from`
  std::set<std::int64_t> fractional_bars;  // where a tempo between two T begins
  std::size_t fractional = 0;              // such tempos of the file in the song
  double largest_drift = 0;                // seconds between the song's time and the file's
};

// Seconds a tick of 192 to a whole note lasts at `microseconds` a quarter.
double seconds_per_tick(double microseconds_per_quarter) {
  return microseconds_per_quarter / preview::MICROSECONDS_PER_MINUTE * SECONDS_IN_MINUTE /
         preview::TICKS_PER_QUARTER;
}

KeptTime keep_time(const MidiFile& midi, Grid& grid, const Arrangement& song, std::int64_t from,
                   std::int64_t to, bool to_the_end, std::int64_t end,
                   std::vector<std::int64_t> points) {
  KeptTime kept;
  if (midi.division.ticks_per_quarter == 0) return kept;  // SMPTE time has no tempo to change
  // The file's changes on the grid, in tick order: the last of several at a tick wins.
  std::vector<MidiTempo> file = midi.tempos;
  for (MidiTempo& tempo : file) {
    tempo.tick = grid.snap(tempo.tick);
    if (tempo.tick > from && tempo.tick < to) points.push_back(tempo.tick - from);
  }
  points.push_back(0);
  points.push_back(end - from);
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());

  std::vector<TempoChange> written;
  std::size_t next = 0;  // the file's change after the one in force
  std::uint32_t microseconds = preview::midi_tempo(preview::INITIAL_TEMPO);
  int tempo = 0;
  double drift = 0;  // seconds the song is behind the file at the point reached
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::uint32_t before = microseconds;
    // A change at `to` belongs to the bars behind the song, unless the song
    // runs to the file's end, where it is the file's last word.
    const std::int64_t last_change = to_the_end ? to : to - 1;
    for (; next < file.size() && file[next].tick <= std::min(points[i] + from, last_change); ++next)
      microseconds = file[next].microseconds_per_quarter;
    const int nearest = tempo_of(microseconds);
    const bool whole = std::abs(std::int64_t{preview::midi_tempo(nearest)} - microseconds) <= 1;
    if (whole || i == 0 || microseconds != before) tempo = nearest;
    if (!whole && (i == 0 || microseconds != before)) {
      ++kept.fractional;
      kept.fractional_bars.insert(song.bar_at(points[i]));
    }
    if (i + 1 < points.size()) {
      const auto ticks = static_cast<double>(points[i + 1] - points[i]);
      auto drift_with = [&](int t) {
        return drift + ticks * (seconds_per_tick(preview::MICROSECONDS_PER_MINUTE / t) -
                                seconds_per_tick(microseconds));
      };
      const double half_step =
          static_cast<double>(grid.step()) * seconds_per_tick(microseconds) / 2;
      if (!whole && std::abs(drift_with(tempo)) > half_step) {
        const double quarters = preview::MICROSECONDS_PER_MINUTE / microseconds;
        for (const double around : {std::floor(quarters), std::ceil(quarters)}) {
          const int other = std::clamp(static_cast<int>(around), 1, FASTEST_TEMPO);
          if (std::abs(drift_with(other)) < std::abs(drift_with(tempo))) tempo = other;
        }
      }
      drift = drift_with(tempo);
      kept.largest_drift = std::max(kept.largest_drift, std::abs(drift));
    }
    written.push_back({points[i], tempo});
  }
  kept.changes = TempoMap(std::move(written)).heard();
  if (kept.changes.front() == TempoChange{}) kept.changes.erase(kept.changes.begin());
  return kept;
}

// A note as it may be written: at its own length, or taking the rest behind
// it into a length of a plain note value ("q6 c8", not "q1 c%81").
struct Slot {
  std::int64_t sounding = 0;  // on the grid
  double heard = 0;           // as long as the file sounds it
  std::int64_t rest = 0;      // ticks to the next note or tempo change
  bool rest_can_fold = false;
};

// Whether Q `quantize` sounds a note of `ticks` as long as the file does,
// within one grid step. A note of several events sounds each in part: only
// Q8 keeps it whole.
bool sounds_as(std::int64_t ticks, const Slot& slot, int quantize, std::int64_t step) {
  if (ticks > event::LONGEST_LENGTH)
    return ticks == slot.sounding && quantize == event::HIGHEST_QUANTIZE;
  const auto sounding = static_cast<double>(preview::sounding_of(ticks, quantize));
  return std::abs(sounding - slot.heard) < static_cast<double>(step);
}

// Whether `ticks` is spelled as a note value that divides a whole note,
// dotted or not ("8", "4."), which a musician reads at a glance.
bool plain(std::int64_t ticks) {
  const std::string_view spelling = words::length_spelling(ticks);
  int number = 0;
  const auto [end, error] =
      std::from_chars(spelling.data(), spelling.data() + spelling.size(), number);
  return error == std::errc() && number > 0 && event::WHOLE_NOTE_TICKS % number == 0 &&
         spelling.substr(static_cast<std::size_t>(end - spelling.data())).find_first_not_of('.') ==
             std::string_view::npos;
}

constexpr int QUANTIZES = event::HIGHEST_QUANTIZE + 1;  // index 1..8; 0 unused
constexpr std::int64_t COST_OF_Q = 1;                   // a Q is one byte
constexpr std::int64_t COST_OF_REST = 2;                // a rest, most often with its length

// What a choice of Q costs: bytes first, then how far the notes sound from
// the file's, in ticks.
struct Cost {
  std::int64_t bytes = 0;
  double off = 0;

  static Cost never() { return {std::numeric_limits<std::int64_t>::max() / 4, 0}; }
  bool is_never() const { return bytes >= never().bytes; }
  Cost operator+(const Cost& other) const { return {bytes + other.bytes, off + other.off}; }
  bool operator<(const Cost& other) const {
    return bytes != other.bytes ? bytes < other.bytes : off < other.off;
  }
};

// How far Q `quantize` sounds a note of `ticks` from the file's, in ticks.
double off_by(std::int64_t ticks, const Slot& slot, int quantize) {
  return std::abs(static_cast<double>(preview::sounding_of(ticks, quantize)) - slot.heard);
}

// Each note's Q, the fewest bytes of Q and rests over the channel, then the
// nearest to the file: a rest behind a note is folded into it where a Q
// sounds the note as it was, and a Q is written only where it changes.
std::vector<int> quantizes_of(const std::vector<Slot>& slots, std::int64_t step) {
  auto cost = [&](const Slot& slot, int quantize) {
    const std::int64_t folded = slot.sounding + slot.rest;
    if (slot.rest_can_fold && sounds_as(folded, slot, quantize, step))
      return Cost{0, off_by(folded, slot, quantize)};
    if (!sounds_as(slot.sounding, slot, quantize, step)) return Cost::never();
    return Cost{slot.rest > 0 ? COST_OF_REST : 0, off_by(slot.sounding, slot, quantize)};
  };
  std::vector<std::array<int, QUANTIZES>> from(slots.size());
  std::array<Cost, QUANTIZES> best{};
  best.fill(Cost::never());
  best[event::INITIAL_QUANTIZE] = Cost{};
  for (std::size_t i = 0; i < slots.size(); ++i) {
    std::array<Cost, QUANTIZES> next{};
    next.fill(Cost::never());
    for (int quantize = 1; quantize < QUANTIZES; ++quantize) {
      const Cost here = cost(slots[i], quantize);
      if (here.is_never()) continue;
      auto& kept = next[static_cast<std::size_t>(quantize)];
      auto consider = [&](int before) {
        const Cost& so_far = best[static_cast<std::size_t>(before)];
        if (so_far.is_never()) return;
        const Cost total = so_far + here + Cost{before == quantize ? 0 : COST_OF_Q, 0};
        if (total < kept) {
          kept = total;
          from[i][static_cast<std::size_t>(quantize)] = before;
        }
      };
      consider(quantize);  // first, so that a tie keeps the Q in force
      for (int before = 1; before < QUANTIZES; ++before) {
        if (before != quantize) consider(before);
      }
    }
    best = next;
  }
  std::vector<int> chosen(slots.size());
  if (slots.empty()) return chosen;
  int quantize = event::HIGHEST_QUANTIZE;
  for (int q = 1; q < QUANTIZES; ++q) {
    if (best[static_cast<std::size_t>(q)] < best[static_cast<std::size_t>(quantize)]) quantize = q;
  }
  for (std::size_t i = slots.size(); i-- > 0;) {
    chosen[i] = quantize;
    quantize = from[i][static_cast<std::size_t>(quantize)];
  }
  return chosen;
}

// A channel's notes and tempo changes as items: the gaps as rests, a note
// and the rest behind it as one note under a Q where that pays, and V and Q
// before the note they change.
std::vector<Item> channel_items(const std::vector<GridNote>& notes,
                                const std::vector<TempoChange>& tempos,
                                const ImportOptions& options, std::int64_t end) {
  const std::int64_t step = std::max<std::int64_t>(options.grid, 1);
  std::vector<Slot> slots;
  std::size_t next_tempo = 0;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const GridNote& note = notes[i];
    while (next_tempo < tempos.size() && tempos[next_tempo].tick <= note.start) ++next_tempo;
    std::int64_t next = i + 1 < notes.size() ? notes[i + 1].start : std::max(note.end, end);
    if (next_tempo < tempos.size()) next = std::min(next, tempos[next_tempo].tick);
    Slot slot{note.end - note.start, note.heard_end - static_cast<double>(note.start),
              std::max(next, note.end) - note.end, false};
    const std::int64_t whole = slot.sounding + slot.rest;
    slot.rest_can_fold = slot.rest > 0 && whole <= event::WHOLE_NOTE_TICKS && plain(whole);
    slots.push_back(slot);
  }
  const std::vector<int> quantizes = quantizes_of(slots, step);

  std::vector<Item> items;
  std::int64_t tick = 0;
  int volume = event::INITIAL_VOLUME;
  int quantize = event::INITIAL_QUANTIZE;
  auto rest_to = [&](std::int64_t to) {
    if (to > tick) items.push_back({Item::Kind::REST, tick, to - tick, 0});
    tick = std::max(tick, to);
  };
  next_tempo = 0;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const GridNote& note = notes[i];
    for (; next_tempo < tempos.size() && tempos[next_tempo].tick <= note.start; ++next_tempo) {
      rest_to(tempos[next_tempo].tick);
      items.push_back({Item::Kind::TEMPO, tick, 0, tempos[next_tempo].quarters_per_minute});
    }
    rest_to(note.start);
    const bool grouped = options.volumes == Volumes::GROUPED;
    if (grouped ? std::abs(note.volume - volume) > VOLUME_HYSTERESIS : note.volume != volume) {
      items.push_back({Item::Kind::VOLUME, tick, 0, note.volume});
      volume = note.volume;
    }
    if (quantizes[i] != quantize) {
      items.push_back({Item::Kind::QUANTIZE, tick, 0, quantizes[i]});
      quantize = quantizes[i];
    }
    const Slot& slot = slots[i];
    const bool folded =
        slot.rest_can_fold && sounds_as(slot.sounding + slot.rest, slot, quantize, step);
    const std::int64_t ticks = folded ? slot.sounding + slot.rest : slot.sounding;
    items.push_back({Item::Kind::NOTE, tick, ticks, note.code});
    tick += ticks;
  }
  for (; next_tempo < tempos.size(); ++next_tempo) {
    rest_to(tempos[next_tempo].tick);
    items.push_back({Item::Kind::TEMPO, tick, 0, tempos[next_tempo].quarters_per_minute});
  }
  rest_to(end);
  return items;
}

// The bars of the file's time signatures, or of the one meter asked for.
// A signature whose beat is no whole number of ticks is left out, with a warning.
Bars bars_of(const MidiFile& midi, const ImportOptions& options, const Grid& grid,
             std::vector<std::string>& warnings) {
  Bars bars;
  if (options.meter) {
    bars.change(0, *options.meter);
    return bars;
  }
  std::size_t left_out = 0;
  for (const MidiMeter& signature : midi.meters) {
    const std::optional<Meter> meter =
        signature.unit_power < std::numeric_limits<std::int64_t>::digits
            ? parse_meter(std::to_string(signature.beats) + "/" +
                          std::to_string(std::int64_t{1} << signature.unit_power))
            : std::nullopt;
    if (!meter) {
      ++left_out;
      continue;
    }
    bars.change(grid.at(signature.tick), *meter);
  }
  if (left_out > 0) {
    warnings.push_back(counted(left_out, "time signature", "time signatures") +
                       " with no whole number of ticks to a beat, or no beats, left out");
  }
  return bars;
}

// Why no note is written: which channels hold the file's notes, or what
// became of those on the channels taken.
std::string nothing_to_write(const NoteCounts& counts, const std::set<int>& sounding,
                             const BarRange& taken) {
  if (counts.read == 0) return "the file holds no notes";
  if (counts.taken == 0) {
    std::string names;
    std::string list;
    std::size_t i = 0;
    for (const int channel : sounding) {
      if (i > 0) names += i + 1 == sounding.size() ? " and " : ", ";
      ++i;
      names += std::to_string(channel) + (channel == DRUM_CHANNEL ? " (drums)" : "");
      list += (list.empty() ? "" : ",") + std::to_string(channel);
    }
    return counted(counts.read, "note", "notes") + (counts.read == 1 ? ", on " : ", all on ") +
           (sounding.size() == 1 ? "channel " : "channels ") + names + ": --channels " + list +
           (counts.read == 1 ? " takes it" : " takes them");
  }
  std::string why;
  if (counts.zero_length > 0)
    why = counted(counts.zero_length, "ends where it begins", "end where they begin");
  if (counts.outside_bars > 0) {
    if (!why.empty()) why += ", ";
    why += counted(counts.outside_bars, "lies", "lie") + " outside " +
           bar_span(taken.first, taken.last);
  }
  return "no note to write: of the " + counted(counts.taken, "note", "notes") +
         " on the channels taken, " + why;
}

}  // namespace

void Bars::change(std::int64_t tick, const Meter& meter) {
  Span& last = spans_.back();
  if (meter.ticks_per_bar() == last.length) return;
  if (tick <= last.tick) {
    last.length = meter.ticks_per_bar();
    return;
  }
  const std::int64_t bar = last.bar + (tick - last.tick + last.length - 1) / last.length;
  spans_.push_back({tick, bar, meter.ticks_per_bar()});
}

std::int64_t Bars::bar_of(std::int64_t tick) const {
  const auto after =
      std::upper_bound(spans_.begin(), spans_.end(), tick,
                       [](std::int64_t t, const Span& span) { return t < span.tick; });
  const Span& span = *std::prev(after);
  return span.bar + (tick - span.tick) / span.length;
}

std::int64_t Bars::start_of(std::int64_t bar) const {
  const auto after =
      std::upper_bound(spans_.begin(), spans_.end(), bar,
                       [](std::int64_t b, const Span& span) { return b < span.bar; });
  const Span& span = *std::prev(after);
  return span.tick + (bar - span.bar) * span.length;
}

Arrangement arrange(const MidiFile& midi, const ImportOptions& options) {
  Arrangement arrangement;
  Grid grid(time_scale(midi.division), std::max<std::int64_t>(options.grid, 1));
  const std::vector<int> chosen = chosen_channels(options);

  arrangement.bars = bars_of(midi, options, grid, arrangement.warnings);
  // The file ends where its last note or its longest track ends.
  std::int64_t end = grid.at(midi.end);
  for (const MidiNote& note : midi.notes) end = std::max(end, grid.at(note.end));
  arrangement.last_bar = arrangement.bars.bar_of(std::max<std::int64_t>(end, 1) - 1);
  arrangement.taken = options.bars;
  if (arrangement.taken.last == 0 || arrangement.taken.last > arrangement.last_bar)
    arrangement.taken.last = arrangement.last_bar;
  if (arrangement.taken.first > arrangement.taken.last) {
    arrangement.error = "there is no bar " + std::to_string(options.bars.first) +
                        ": the file ends in bar " + std::to_string(arrangement.last_bar);
    return arrangement;
  }
  const std::int64_t from = arrangement.bars.start_of(arrangement.taken.first);
  const std::int64_t to = arrangement.bars.start_of(arrangement.taken.last + 1);
  arrangement.origin = from;

  std::vector<GridNote> notes;
  std::size_t moved = 0;
  std::set<std::int64_t> moved_bars;
  NoteCounts& counts = arrangement.counts;
  counts.read = midi.notes.size();
  std::set<int> sounding;  // the MIDI channels with notes, from 1
  for (const MidiNote& note : midi.notes) {
    const int channel = int{note.channel} + 1;
    sounding.insert(channel);
    const auto choice = std::find(chosen.begin(), chosen.end(), channel);
    if (choice == chosen.end()) {
      ++(channel == DRUM_CHANNEL ? counts.drums : counts.other_channels);
      continue;
    }
    ++counts.taken;
    if (note.end <= note.start) {
      ++counts.zero_length;
      continue;
    }
    if (grid.at(note.start) < from || grid.at(note.start) >= to) {
      ++counts.outside_bars;
      continue;
    }
    GridNote placed;
    placed.start = grid.snap(note.start);
    // A note shorter than the grid keeps one step of it rather than vanish.
    placed.end = std::max(grid.snap(note.end), placed.start + grid.step());
    // Time from the first bar taken; a note stops at the last bar line.
    placed.start -= from;
    placed.end = std::min(placed.end, to) - from;
    placed.heard_end =
        std::min(grid.exact(note.end), static_cast<double>(to)) - static_cast<double>(from);
    placed.code = int{note.key} - preview::MIDI_KEY_OFFSET;
    if (placed.code < LOWEST_CODE || placed.code > HIGHEST_CODE) {
      ++moved;
      moved_bars.insert(arrangement.bar_at(placed.start));
      while (placed.code < LOWEST_CODE) placed.code += event::SEMITONES_PER_OCTAVE;
      while (placed.code > HIGHEST_CODE) placed.code -= event::SEMITONES_PER_OCTAVE;
    }
    placed.volume = volume_of(note.velocity);
    placed.choice = static_cast<std::size_t>(choice - chosen.begin());
    notes.push_back(placed);
  }
  if (moved > 0) {
    arrangement.warnings.push_back(words::counted(static_cast<std::int64_t>(moved), "note") +
                                   " outside D1 to B8, which the player sounds, moved by octaves "
                                   "into it (" +
                                   bar_list(moved_bars) + ")");
  }

  Placed placed = place_voices(std::move(notes), arrangement);
  counts.beyond_voices = placed.dropped;
  for (const auto& voice : placed.channels) counts.written += voice.size();
  if (counts.written == 0) {
    arrangement.error = nothing_to_write(counts, sounding, arrangement.taken);
    return arrangement;
  }
  if (placed.dropped > 0) {
    arrangement.warnings.push_back(
        words::counted(static_cast<std::int64_t>(placed.dropped), "note") +
        " beyond four voices dropped (" + bar_list(placed.dropped_bars) + ")");
  }

  // The tempo in force at the first bar taken stands at its start.
  std::vector<std::int64_t> starts;
  for (const auto& voice : placed.channels) {
    for (const GridNote& note : voice) starts.push_back(note.start);
  }
  const KeptTime kept =
      keep_time(midi, grid, arrangement, from, to, arrangement.taken.last == arrangement.last_bar,
                std::min(end, to), std::move(starts));
  const std::vector<TempoChange>& tempos = kept.changes;
  if (kept.fractional > 0) {
    std::array<char, 32> drift{};
    std::snprintf(drift.data(), drift.size(), "%.3f", kept.largest_drift);
    arrangement.warnings.push_back(
        counted(kept.fractional, "tempo", "tempos") +
        " of no whole number of quarters a minute written as the whole ones around " +
        (kept.fractional == 1 ? "it" : "them") + " in turn, at most " + drift.data() +
        " s off the file's time (" + bar_list(kept.fractional_bars) + ")");
  }

  // Each tempo change goes to the lowest channel with notes and none across
  // its tick, else to the lowest channel without notes; where there is none,
  // channel 0's note is cut in two there.
  std::array<std::vector<TempoChange>, CHANNEL_COUNT> channel_tempos;
  std::vector<std::size_t> order;
  for (const bool with_notes : {true, false}) {
    for (std::size_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
      if (placed.channels[channel].empty() != with_notes) order.push_back(channel);
    }
  }
  std::vector<std::int64_t> cuts;  // in tick order, as the tempo changes come
  for (const TempoChange& mark : tempos) {
    const auto free = std::find_if(order.begin(), order.end(), [&](std::size_t channel) {
      return !note_across(placed.channels[channel], mark.tick);
    });
    if (free == order.end()) cuts.push_back(mark.tick);
    channel_tempos[free != order.end() ? *free : 0].push_back(mark);
  }
  if (!cuts.empty()) {
    // One pass, however many cuts: a note cut at one tick stays across a later one.
    std::vector<GridNote> cut_notes;
    std::size_t next = 0;
    for (GridNote note : placed.channels[0]) {
      for (; next < cuts.size() && cuts[next] < note.end; ++next) {
        if (cuts[next] <= note.start) continue;
        GridNote first = note;
        first.end = cuts[next];
        first.heard_end = static_cast<double>(first.end);
        cut_notes.push_back(first);
        note.start = cuts[next];
      }
      cut_notes.push_back(note);
    }
    placed.channels[0] = std::move(cut_notes);
    std::set<std::int64_t> split_bars;
    for (std::int64_t tick : cuts) split_bars.insert(arrangement.bar_at(tick));
    arrangement.warnings.push_back(
        "a tempo change falls inside a note in every channel: channel 0's note is cut in two "
        "there (" +
        bar_list(split_bars) + ")");
  }

  // The song lasts as long as the file: the channel that ends last rests to its end.
  std::array<std::int64_t, CHANNEL_COUNT> ends{};
  for (std::size_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
    if (!placed.channels[channel].empty()) ends[channel] = placed.channels[channel].back().end;
    if (!channel_tempos[channel].empty())
      ends[channel] = std::max(ends[channel], channel_tempos[channel].back().tick);
  }
  const auto last =
      static_cast<std::size_t>(std::max_element(ends.begin(), ends.end()) - ends.begin());
  for (std::size_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
    const std::int64_t song_end = channel == last ? std::min(end, to) - from : 0;
    arrangement.channels[channel] =
        channel_items(placed.channels[channel], channel_tempos[channel], options, song_end);
    arrangement.present[channel] = !arrangement.channels[channel].empty();
  }
  arrangement.largest_shift = grid.largest_shift();
  return arrangement;
}

ImportResult import_midi(const MidiFile& midi, const ImportOptions& options) {
  ImportResult result;
  ImportOptions taken = options;
  std::optional<Overflow> first_overflow;
  while (true) {
    Arrangement arrangement = arrange(midi, taken);
    if (arrangement.error) {
      result.error = std::move(arrangement.error);
      return result;
    }
    Written written = write_mml(arrangement, taken);
    if (written.overflow && written.overflow->bar > arrangement.taken.first) {
      // Again up to the bar line before the bar where a channel passes.
      if (!first_overflow) first_overflow = written.overflow;
      taken.bars = {arrangement.taken.first, written.overflow->bar - 1};
      continue;
    }
    result.warnings = std::move(arrangement.warnings);
    result.largest_shift = arrangement.largest_shift;
    result.warnings.insert(result.warnings.end(), written.warnings.begin(), written.warnings.end());
    result.code_bytes = written.code_bytes;
    result.counts = arrangement.counts;  // past the fitted bars: outside the bars taken
    if (written.overflow) {
      const Overflow& overflow = *written.overflow;
      result.error = "channel " + std::to_string(overflow.channel) + " needs " +
                     std::to_string(overflow.bytes) + " bytes of event code, more than the " +
                     std::to_string(CODE_AREA_SIZE) + " it holds, already in bar " +
                     std::to_string(overflow.bar) + ", the first bar taken";
      return result;
    }
    if (first_overflow) {
      result.cut = true;
      const std::int64_t stop = arrangement.taken.last;
      const std::int64_t last = options.bars.last == 0 || options.bars.last > arrangement.last_bar
                                    ? arrangement.last_bar
                                    : options.bars.last;
      const std::string rest = bar_span(stop + 1, last);
      result.warnings.push_back(
          "channel " + std::to_string(first_overflow->channel) + " passes its " +
          std::to_string(CODE_AREA_SIZE) + " bytes of event code in bar " +
          std::to_string(first_overflow->bar) + ": the song stops at the end of bar " +
          std::to_string(stop) + ", and " + rest + (stop + 1 == last ? " is" : " are") +
          " left out (--bars " + std::to_string(stop + 1) + "-" + std::to_string(last) + " takes " +
          (stop + 1 == last ? "it" : "them") + ")");
    }
    result.mml = std::move(written.mml);
    return result;
  }
}

}  // namespace kvmc::import

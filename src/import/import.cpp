// From a MIDI file's notes to four channels of items: the time scale and the
// grid, the chosen MIDI channels, the playable octaves, the voices, the
// volumes, and each tempo change put into a channel that can carry it.
#include "import/import.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>

#include "import/mml_writer.hpp"
#include "preview/midi.hpp"
#include "preview/midi_format.hpp"
#include "preview/performance.hpp"
#include "songfile/events.hpp"
#include "songfile/words.hpp"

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
    const std::int64_t exact = tick * scale_.numerator;  // in 1/denominator ticks
    const std::int64_t unit = scale_.denominator * step_;
    const std::int64_t snapped = (2 * exact + unit) / (2 * unit) * step_;
    largest_ = std::max(largest_, std::abs(snapped * scale_.denominator - exact));
    return snapped;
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
  int code = 0;
  int volume = 0;
  std::size_t choice = 0;  // the place of its MIDI channel in the chosen list
};

std::int64_t bar_of(std::int64_t tick) {
  return tick / event::WHOLE_NOTE_TICKS + 1;
}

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

Placed place_voices(std::vector<GridNote> notes) {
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
      placed.dropped_bars.insert(bar_of(note.start));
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

// The tempo changes a listener hears, on the grid, but for the tempo the
// player begins with. SMPTE time has no tempo to change.
std::vector<TempoChange> tempo_marks(const MidiFile& midi, Grid& grid) {
  if (midi.division.ticks_per_quarter == 0) return {};
  std::vector<TempoChange> marks;
  marks.reserve(midi.tempos.size());
  for (const MidiTempo& tempo : midi.tempos) {
    marks.push_back({grid.snap(tempo.tick), tempo_of(tempo.microseconds_per_quarter)});
  }
  std::vector<TempoChange> heard = TempoMap(std::move(marks)).heard();
  if (heard.front() == TempoChange{}) heard.erase(heard.begin());  // tick 0, the first tempo
  return heard;
}

// A channel's notes and tempo changes as items, the gaps as rests and each
// volume change as V before its note.
std::vector<Item> channel_items(const std::vector<GridNote>& notes,
                                const std::vector<TempoChange>& tempos) {
  std::vector<Item> items;
  std::int64_t tick = 0;
  int volume = event::INITIAL_VOLUME;
  auto rest_to = [&](std::int64_t to) {
    if (to > tick) items.push_back({Item::Kind::REST, tick, to - tick, 0});
    tick = std::max(tick, to);
  };
  std::size_t next_tempo = 0;
  for (const GridNote& note : notes) {
    for (; next_tempo < tempos.size() && tempos[next_tempo].tick <= note.start; ++next_tempo) {
      rest_to(tempos[next_tempo].tick);
      items.push_back({Item::Kind::TEMPO, tick, 0, tempos[next_tempo].quarters_per_minute});
    }
    rest_to(note.start);
    if (note.volume != volume) {
      items.push_back({Item::Kind::VOLUME, tick, 0, note.volume});
      volume = note.volume;
    }
    items.push_back({Item::Kind::NOTE, tick, note.end - note.start, note.code});
    tick = note.end;
  }
  for (; next_tempo < tempos.size(); ++next_tempo) {
    rest_to(tempos[next_tempo].tick);
    items.push_back({Item::Kind::TEMPO, tick, 0, tempos[next_tempo].quarters_per_minute});
  }
  return items;
}

}  // namespace

Arrangement arrange(const MidiFile& midi, const ImportOptions& options) {
  Arrangement arrangement;
  Grid grid(time_scale(midi.division), std::max<std::int64_t>(options.grid, 1));
  const std::vector<int> chosen = chosen_channels(options);

  std::vector<GridNote> notes;
  std::size_t moved = 0;
  std::set<std::int64_t> moved_bars;
  for (const MidiNote& note : midi.notes) {
    const auto choice = std::find(chosen.begin(), chosen.end(), int{note.channel} + 1);
    if (choice == chosen.end() || note.end <= note.start) continue;
    GridNote placed;
    placed.start = grid.snap(note.start);
    // A note shorter than the grid keeps one step of it rather than vanish.
    placed.end = std::max(grid.snap(note.end), placed.start + grid.step());
    placed.code = int{note.key} - preview::MIDI_KEY_OFFSET;
    if (placed.code < LOWEST_CODE || placed.code > HIGHEST_CODE) {
      ++moved;
      moved_bars.insert(bar_of(placed.start));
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

  Placed placed = place_voices(std::move(notes));
  if (placed.dropped > 0) {
    arrangement.warnings.push_back(
        words::counted(static_cast<std::int64_t>(placed.dropped), "note") +
        " beyond four voices dropped (" + bar_list(placed.dropped_bars) + ")");
  }

  // Each tempo change goes to the lowest channel with notes and none across
  // its tick, else to the lowest channel without notes; where there is none,
  // channel 0's note is cut in two there.
  const std::vector<TempoChange> tempos = tempo_marks(midi, grid);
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
        cut_notes.push_back(first);
        note.start = cuts[next];
      }
      cut_notes.push_back(note);
    }
    placed.channels[0] = std::move(cut_notes);
    std::set<std::int64_t> split_bars;
    for (std::int64_t tick : cuts) split_bars.insert(bar_of(tick));
    arrangement.warnings.push_back(
        "a tempo change falls inside a note in every channel: channel 0's note is cut in two "
        "there (" +
        bar_list(split_bars) + ")");
  }

  for (std::size_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
    arrangement.channels[channel] =
        channel_items(placed.channels[channel], channel_tempos[channel]);
    arrangement.present[channel] = !arrangement.channels[channel].empty();
  }
  arrangement.largest_shift = grid.largest_shift();
  return arrangement;
}

ImportResult import_midi(const MidiFile& midi, const ImportOptions& options) {
  Arrangement arrangement = arrange(midi, options);
  ImportResult result;
  result.warnings = std::move(arrangement.warnings);
  result.largest_shift = arrangement.largest_shift;
  Written written = write_mml(arrangement, options);
  result.warnings.insert(result.warnings.end(), written.warnings.begin(), written.warnings.end());
  result.code_bytes = written.code_bytes;
  if (written.error) {
    result.error = std::move(written.error);
  } else {
    result.mml = std::move(written.mml);
  }
  return result;
}

}  // namespace kvmc::import

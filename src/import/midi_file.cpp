// The MIDI file decoder: the header chunk, then each track chunk event by
// event. Every read is checked against the end of its chunk first, and the
// first problem stops the decoding with the offset where it stands.
#include "import/midi_file.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

#include "preview/midi_format.hpp"

namespace kvmc::import {

namespace {

using preview::HEADER_ID;
using preview::HEADER_LENGTH;
using preview::META;
using preview::META_END_OF_TRACK;
using preview::META_TEMPO;
using preview::NOTE_OFF;
using preview::NOTE_ON;
using preview::TRACK_ID;

constexpr std::size_t CHUNK_HEAD = 8;  // the id and a 32-bit length
constexpr std::uint16_t HIGHEST_FORMAT = 1;
constexpr std::uint16_t SEPARATE_SONGS = 2;  // format 2: independent songs, not one
constexpr std::uint16_t SMPTE_FLAG = 0x8000;
constexpr std::size_t LONGEST_NUMBER = 4;  // a variable-length number has at most four bytes

constexpr std::uint8_t STATUS_FLAG = 0x80;  // a status byte; data bytes are below it
constexpr std::uint8_t SYSTEM = 0xF0;  // F0 and F7 begin system exclusive data, FF a meta event
constexpr std::uint8_t SYSEX_ESCAPE = 0xF7;
constexpr auto KEYS = static_cast<std::size_t>(preview::MIDI_KEYS);
constexpr auto CHANNELS = static_cast<std::size_t>(preview::MIDI_CHANNELS);

// The SMPTE frame rates, as the division's high byte holds them negated.
constexpr std::array<int, 4> FRAME_RATES = {24, 25, NTSC_FRAMES, 30};

std::uint32_t be(std::span<const std::uint8_t> bytes) {
  std::uint32_t value = 0;
  for (std::uint8_t byte : bytes) value = value << 8 | byte;
  return value;
}

// The notes sounding on one key of one channel, oldest first: a note off ends
// the oldest, so overlapping notes of one key end in the order they began.
struct Sounding {
  std::vector<std::size_t> notes;  // indexes into MidiFile::notes
  std::size_t oldest = 0;
};

// Every key of every channel, kept from track to track: only the keys a track
// touched are closed and cleared at its end, so an empty track costs nothing.
struct Keys {
  std::vector<Sounding> sounding = std::vector<Sounding>(KEYS * CHANNELS);
  std::vector<std::size_t> touched;
};

// One track chunk's events, from `at` to `end` of the file.
class TrackReader {
 public:
  TrackReader(std::span<const std::uint8_t> file, std::size_t at, std::size_t end,
              std::uint16_t track, MidiFile& song, Keys& keys)
      : file_(file), at_(at), end_(end), track_(track), song_(song), keys_(keys) {}

  std::optional<FormatProblem> read() {
    while (at_ < end_) {
      const std::size_t event_at = at_;
      const std::optional<std::uint32_t> delta = number();
      if (!delta) return problem_;
      tick_ = std::min(tick_ + std::int64_t{*delta}, LATEST_MIDI_TICK);
      if (at_ == end_) return FormatProblem{event_at, "a track event is cut off after its time"};
      if (const auto problem = event()) return problem;
      if (ended_) break;
    }
    // Notes still sounding end with the track.
    for (std::size_t slot : keys_.touched) {
      Sounding& key = keys_.sounding[slot];
      for (std::size_t i = key.oldest; i < key.notes.size(); ++i) {
        song_.notes[key.notes[i]].end = tick_;
      }
      key = Sounding{};
    }
    keys_.touched.clear();
    song_.end = std::max(song_.end, tick_);
    return std::nullopt;
  }

 private:
  // A variable-length number: seven bits a byte, most significant first.
  std::optional<std::uint32_t> number() {
    const std::size_t from = at_;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < LONGEST_NUMBER; ++i) {
      if (at_ == end_) {
        problem_ = {from, "a variable-length number runs past the end of its track"};
        return std::nullopt;
      }
      const std::uint8_t byte = file_[at_++];
      value = value << preview::VLQ_PAYLOAD_BITS | (byte & preview::VLQ_MASK);
      if ((byte & preview::VLQ_MORE) == 0) return value;
    }
    problem_ = {from, "a variable-length number is longer than four bytes"};
    return std::nullopt;
  }

  std::optional<FormatProblem> event() {
    const std::size_t status_at = at_;
    std::uint8_t status = file_[at_];
    if ((status & STATUS_FLAG) != 0) {
      ++at_;
    } else if (running_ == 0) {
      return FormatProblem{status_at,
                           "a data byte where a status byte should be (running status "
                           "with no status before it)"};
    } else {
      status = running_;
    }
    if (status == META) return meta(status_at);
    if (status == SYSTEM || status == SYSEX_ESCAPE) return skip_data(status_at);
    if (status > SYSTEM) {
      return FormatProblem{status_at, "a status byte that begins no event of a MIDI file"};
    }
    running_ = status;
    const std::size_t data_size = (status & SYSTEM) == preview::PROGRAM_CHANGE ||
                                          (status & SYSTEM) == preview::CHANNEL_PRESSURE
                                      ? 1
                                      : 2;
    if (end_ - at_ < data_size)
      return FormatProblem{status_at, "a MIDI event runs past the end of its track"};
    const std::span<const std::uint8_t> data = file_.subspan(at_, data_size);
    for (std::size_t i = 0; i < data_size; ++i) {
      if ((data[i] & STATUS_FLAG) != 0) {
        return FormatProblem{at_ + i, "a MIDI event's data byte has its high bit set"};
      }
    }
    at_ += data_size;
    const auto channel = static_cast<std::uint8_t>(status & ~SYSTEM);
    const std::uint8_t kind = status & SYSTEM;
    if (kind == NOTE_ON && data[1] > 0) {
      note_on(channel, data[0], data[1]);
    } else if (kind == NOTE_ON || kind == NOTE_OFF) {
      note_off(channel, data[0]);
    }
    return std::nullopt;
  }

  static std::size_t slot_of(std::uint8_t channel, std::uint8_t key) {
    return std::size_t{channel} * KEYS + key;
  }

  void note_on(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) {
    Sounding& sounding = keys_.sounding[slot_of(channel, key)];
    if (sounding.notes.empty()) keys_.touched.push_back(slot_of(channel, key));
    sounding.notes.push_back(song_.notes.size());
    song_.notes.push_back({tick_, tick_, channel, key, velocity, track_});
  }

  // An off with no note sounding on its key changes nothing.
  void note_off(std::uint8_t channel, std::uint8_t key) {
    Sounding& sounding = keys_.sounding[slot_of(channel, key)];
    if (sounding.oldest == sounding.notes.size()) return;
    song_.notes[sounding.notes[sounding.oldest++]].end = tick_;
    if (sounding.oldest == sounding.notes.size()) {
      sounding.notes.clear();
      sounding.oldest = 0;
    }
  }

  // FF type length data. Running status carries over meta and system events.
  std::optional<FormatProblem> meta(std::size_t status_at) {
    if (at_ == end_) return FormatProblem{status_at, "a meta event runs past the end of its track"};
    const std::uint8_t type = file_[at_++];
    const std::optional<std::size_t> data_at = data_block(status_at);
    if (!data_at) return problem_;
    const std::size_t size = at_ - *data_at;
    if (type == META_END_OF_TRACK) {
      ended_ = true;
    } else if (type == META_TEMPO) {
      if (size < preview::TEMPO_LENGTH) {
        return FormatProblem{status_at, "a tempo event holds fewer than three bytes"};
      }
      const std::uint32_t microseconds = be(file_.subspan(*data_at, preview::TEMPO_LENGTH));
      if (microseconds == 0) {
        return FormatProblem{status_at, "a tempo event of 0 microseconds per quarter note"};
      }
      song_.tempos.push_back({tick_, microseconds});
    } else if (type == preview::META_TIME_SIGNATURE && size >= preview::TIME_SIGNATURE_READ) {
      song_.meters.push_back({tick_, file_[*data_at], file_[*data_at + 1]});
    }
    return std::nullopt;
  }

  std::optional<FormatProblem> skip_data(std::size_t status_at) {
    if (!data_block(status_at)) return problem_;
    return std::nullopt;
  }

  // A length and that many bytes; where they begin, with at_ behind them.
  std::optional<std::size_t> data_block(std::size_t event_at) {
    const std::optional<std::uint32_t> size = number();
    if (!size) return std::nullopt;
    if (end_ - at_ < *size) {
      problem_ = {event_at, "an event's data run past the end of its track"};
      return std::nullopt;
    }
    const std::size_t from = at_;
    at_ += *size;
    return from;
  }

  std::span<const std::uint8_t> file_;
  std::size_t at_;
  std::size_t end_;
  std::uint16_t track_;
  MidiFile& song_;
  Keys& keys_;
  std::int64_t tick_ = 0;
  std::uint8_t running_ = 0;  // the status data bytes run on; 0: none yet
  bool ended_ = false;
  FormatProblem problem_;
};

std::optional<FormatProblem> read_division(std::uint16_t word, MidiDivision& division) {
  constexpr std::size_t DIVISION_AT = 12;
  if ((word & SMPTE_FLAG) == 0) {
    if (word == 0) return FormatProblem{DIVISION_AT, "the division is 0 ticks per quarter note"};
    division.ticks_per_quarter = word;
    return std::nullopt;
  }
  // The high byte is the frame rate negated, in two's complement.
  const int rate = 256 - (word >> 8);
  division.frames_per_second = rate;
  division.ticks_per_frame = word & 0xFF;
  if (std::find(FRAME_RATES.begin(), FRAME_RATES.end(), rate) == FRAME_RATES.end()) {
    return FormatProblem{DIVISION_AT, "the division's SMPTE frame rate is not 24, 25, 29 or 30"};
  }
  if (division.ticks_per_frame == 0) {
    return FormatProblem{DIVISION_AT, "the division is 0 ticks per SMPTE frame"};
  }
  return std::nullopt;
}

}  // namespace

Decoded<MidiFile> decode_midi_file(std::span<const std::uint8_t> file) {
  if (file.size() < HEADER_ID.size() ||
      !std::equal(HEADER_ID.begin(), HEADER_ID.end(), file.begin())) {
    return FormatProblem{0, "not a MIDI file (no \"MThd\" header chunk)"};
  }
  if (file.size() < CHUNK_HEAD + HEADER_LENGTH) {
    return FormatProblem{0, "the header chunk is cut off"};
  }
  const std::uint32_t header_size = be(file.subspan(4, 4));
  if (header_size < HEADER_LENGTH) {
    return FormatProblem{4, "the header chunk is shorter than 6 bytes"};
  }
  if (header_size > file.size() - CHUNK_HEAD) {
    return FormatProblem{4, "the header chunk's length runs past the end of the file"};
  }
  MidiFile song;
  song.format = static_cast<std::uint16_t>(be(file.subspan(8, 2)));
  song.tracks = static_cast<std::uint16_t>(be(file.subspan(10, 2)));
  if (song.format == SEPARATE_SONGS) {
    return FormatProblem{8, "the file is not of format 0 or 1 (format 2 holds separate songs)"};
  }
  if (song.format > HIGHEST_FORMAT) {
    return FormatProblem{8, "the file's format number is none of MIDI's: 0, 1 and 2"};
  }
  if (const auto problem =
          read_division(static_cast<std::uint16_t>(be(file.subspan(12, 2))), song.division)) {
    return *problem;
  }

  // The declared tracks, in order; chunks of other kinds between them are passed over.
  std::size_t at = CHUNK_HEAD + header_size;
  Keys keys;
  for (std::uint16_t track = 0; track < song.tracks;) {
    if (file.size() - at < CHUNK_HEAD) {
      return FormatProblem{at, "the file ends before the last track the header counts"};
    }
    const std::uint32_t size = be(file.subspan(at + 4, 4));
    if (size > file.size() - at - CHUNK_HEAD) {
      return FormatProblem{at, "a chunk's length runs past the end of the file"};
    }
    const std::size_t data_at = at + CHUNK_HEAD;
    if (std::equal(TRACK_ID.begin(), TRACK_ID.end(),
                   file.begin() + static_cast<std::ptrdiff_t>(at))) {
      if (const auto problem =
              TrackReader(file, data_at, data_at + size, track, song, keys).read()) {
        return *problem;
      }
      ++track;
    }
    at = data_at + size;
  }
  // The tracks play at once: one time line for all of them.
  std::stable_sort(song.notes.begin(), song.notes.end(),
                   [](const MidiNote& a, const MidiNote& b) { return a.start < b.start; });
  std::stable_sort(song.tempos.begin(), song.tempos.end(),
                   [](const MidiTempo& a, const MidiTempo& b) { return a.tick < b.tick; });
  std::stable_sort(song.meters.begin(), song.meters.end(),
                   [](const MidiMeter& a, const MidiMeter& b) { return a.tick < b.tick; });
  return song;
}

}  // namespace kvmc::import

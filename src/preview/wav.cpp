// The synthesizer and the RIFF/WAVE writer. The file is allocated once, at its
// final size, and each note is added into its samples in place.
#include "preview/wav.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "songfile/format.hpp"
#include "source/file_kind.hpp"
#include "support/bytes.hpp"

namespace kvmc::preview {

namespace {

constexpr std::array<std::uint8_t, 4> FORMAT_ID = {'f', 'm', 't', ' '};
constexpr std::array<std::uint8_t, 4> DATA_ID = {'d', 'a', 't', 'a'};
constexpr std::uint32_t FORMAT_CHUNK_SIZE = 16;
constexpr std::uint16_t PCM_FORMAT = 1;
constexpr std::uint16_t MONO = 1;
constexpr std::uint16_t BITS_PER_SAMPLE = 16;
constexpr std::uint32_t BYTES_PER_SAMPLE = BITS_PER_SAMPLE / 8;
constexpr std::uint32_t CHUNK_HEAD_SIZE = 8;  // id and size
// "WAVE", the format chunk and the data chunk's head: what the RIFF size counts before the samples.
constexpr std::uint32_t RIFF_FORM_OVERHEAD =
    4 + CHUNK_HEAD_SIZE + FORMAT_CHUNK_SIZE + CHUNK_HEAD_SIZE;
constexpr std::size_t WAV_HEADER_SIZE = CHUNK_HEAD_SIZE + RIFF_FORM_OVERHEAD;
static_assert(WAVE_ID_AT == CHUNK_HEAD_SIZE, "the form type follows the RIFF chunk's head");

constexpr double PHASE_STEPS = 4294967296.0;       // 2^32: one period of the phase accumulator
constexpr std::uint32_t SECOND_HALF = 0x80000000;  // phase where the square goes low

static_assert(CHANNEL_COUNT * VOICE_PEAK <= FULL_SCALE, "four voices at full loudness never clip");
static_assert(LONGEST_WAV_SECONDS * HIGHEST_SAMPLE_RATE * BYTES_PER_SAMPLE + RIFF_FORM_OVERHEAD <=
                  std::numeric_limits<std::uint32_t>::max(),
              "the longest file's sizes fit the 32-bit RIFF fields");

std::int64_t sample_at(const Performance& performance, std::int64_t tick, int rate) {
  return std::llround(performance.seconds_at(tick) * rate);
}

// Phase steps per sample of the square wave for `key`. A frequency above the
// rate wraps, aliasing as sampling it would.
std::uint32_t phase_increment(int key, int rate) {
  const double hertz = A4_HERTZ * std::exp2((key - A4_KEY) / 12.0);
  return static_cast<std::uint32_t>(std::llround(hertz / rate * PHASE_STEPS) & 0xFFFFFFFF);
}

// Adds one note's `count` samples at `samples`; its loudness follows the
// attack ramp, holds, and follows the release ramp to silence.
void add_note(std::uint8_t* samples, std::int64_t count, std::uint32_t increment, double peak,
              std::int64_t ramp) {
  ramp = std::min(ramp, count / 2);
  std::uint32_t phase = 0;
  auto add = [&](std::int64_t k, std::int16_t level) {
    std::uint8_t* at = samples + k * BYTES_PER_SAMPLE;
    const int wave = (phase & SECOND_HALF) != 0 ? -level : level;
    put_le16_signed(at, static_cast<std::int16_t>(get_le16_signed(at) + wave));
    phase += increment;  // wraps once a period, on purpose
  };
  auto ramped = [&](std::int64_t distance) {
    return static_cast<std::int16_t>(
        std::lround(peak * static_cast<double>(distance) / static_cast<double>(ramp)));
  };
  const auto level = static_cast<std::int16_t>(std::lround(peak));
  std::int64_t k = 0;
  for (; k < ramp; ++k) add(k, ramped(k));
  for (; k < count - ramp; ++k) add(k, level);
  for (; k < count; ++k) add(k, ramped(count - k));
}

void append_id(std::vector<std::uint8_t>& out, const std::array<std::uint8_t, 4>& id) {
  out.insert(out.end(), id.begin(), id.end());
}

void append_header(std::vector<std::uint8_t>& out, int rate, std::uint32_t data_bytes) {
  append_id(out, RIFF_ID);
  append_le32(out, RIFF_FORM_OVERHEAD + data_bytes);
  append_id(out, WAVE_ID);
  append_id(out, FORMAT_ID);
  append_le32(out, FORMAT_CHUNK_SIZE);
  append_le16(out, PCM_FORMAT);
  append_le16(out, MONO);
  append_le32(out, static_cast<std::uint32_t>(rate));
  append_le32(out, static_cast<std::uint32_t>(rate) * BYTES_PER_SAMPLE * MONO);
  append_le16(out, BYTES_PER_SAMPLE * MONO);
  append_le16(out, BITS_PER_SAMPLE);
  append_id(out, DATA_ID);
  append_le32(out, data_bytes);
}

}  // namespace

std::int64_t wav_samples(const Performance& performance, int rate) {
  const double samples = performance.seconds_at(performance.end_tick) * rate;
  constexpr double most = static_cast<double>(std::numeric_limits<std::int64_t>::max()) / 2;
  return samples < most ? std::llround(samples) : std::numeric_limits<std::int64_t>::max();
}

std::vector<std::uint8_t> render_wav(const Performance& performance, int rate) {
  const std::int64_t total = wav_samples(performance, rate);
  if (total > longest_wav_samples(rate)) throw std::length_error("song longer than a WAV holds");
  const auto data_bytes = static_cast<std::uint32_t>(total * BYTES_PER_SAMPLE);
  std::vector<std::uint8_t> out;
  out.reserve(WAV_HEADER_SIZE + data_bytes);
  append_header(out, rate, data_bytes);
  out.resize(WAV_HEADER_SIZE + data_bytes, 0);  // silence: sample value 0
  std::uint8_t* samples = out.data() + WAV_HEADER_SIZE;

  const std::int64_t ramp = std::llround(RAMP_SECONDS * rate);
  for (const ChannelPerformance& channel : performance.channels) {
    for (const SoundingNote& note : channel.notes) {
      if (note.velocity == 0 || note.sounding == 0) continue;
      const std::int64_t from = std::min(sample_at(performance, note.tick, rate), total);
      const std::int64_t to =
          std::min(sample_at(performance, note.tick + note.sounding, rate), total);
      const double peak = VOICE_PEAK * static_cast<double>(note.velocity) / HIGHEST_VELOCITY;
      add_note(samples + from * BYTES_PER_SAMPLE, to - from, phase_increment(note.key, rate), peak,
               ramp);
    }
  }
  return out;
}

}  // namespace kvmc::preview

// A performance as sound: a built-in synthesizer with one square-wave voice per
// channel, written as a RIFF/WAVE file of 16-bit mono PCM.
//
// Each voice peaks at VOICE_PEAK at full loudness, so the four channels together
// never clip. A note starts at phase 0 and ramps up over RAMP_SECONDS and down
// again before its sounding part ends, so notes do not click; the ramps stay
// inside the note, and the file lasts exactly as long as the song.
#pragma once

#include <cstdint>
#include <vector>

#include "preview/performance.hpp"

namespace kvmc::preview {

inline constexpr int DEFAULT_SAMPLE_RATE = 44100;
inline constexpr int LOWEST_SAMPLE_RATE = 8000;
inline constexpr int HIGHEST_SAMPLE_RATE = 192000;
inline constexpr std::int64_t LONGEST_WAV_SECONDS = 3600;  // one hour of audio

inline constexpr std::int16_t FULL_SCALE = 32767;
inline constexpr std::int16_t VOICE_PEAK = 8000;  // of FULL_SCALE, at velocity 127
inline constexpr double RAMP_SECONDS = 0.004;     // attack, and release
inline constexpr double A4_HERTZ = 440.0;
inline constexpr int A4_KEY = 69;

// The song's length at `rate` in samples: its end tick through the tempo
// changes, rounded. Saturates for songs no WAV file could hold.
std::int64_t wav_samples(const Performance& performance, int rate);

// The most samples render_wav writes at `rate`: one hour.
constexpr std::int64_t longest_wav_samples(int rate) {
  return LONGEST_WAV_SECONDS * rate;
}

// The whole WAV file. The song must fit: wav_samples at most
// longest_wav_samples(rate), else std::length_error before anything is allocated.
std::vector<std::uint8_t> render_wav(const Performance& performance, int rate);

}  // namespace kvmc::preview

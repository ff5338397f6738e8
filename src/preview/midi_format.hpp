// The fixed bytes of a Standard MIDI File: the chunk ids, the status bytes
// and meta event types the preview writes, and the variable-length numbers.
// The MIDI writer here and kvmtool import's reader both spell them from this.
#pragma once

#include <array>
#include <cstdint>

#include "source/file_kind.hpp"

namespace kvmc::preview {

// The header chunk's id and length are what tells a MIDI file from others.
inline constexpr std::array<std::uint8_t, 4> HEADER_ID = MIDI_HEADER_ID;
inline constexpr std::array<std::uint8_t, 4> TRACK_ID = {'M', 'T', 'r', 'k'};
inline constexpr std::uint32_t HEADER_LENGTH = MIDI_HEADER_LENGTH;

inline constexpr int MIDI_CHANNELS = 16;  // shown to people as 1 to 16
inline constexpr int MIDI_KEYS = 128;

// Channel events: the high four bits of the status, the low four the channel.
inline constexpr std::uint8_t NOTE_OFF = 0x80;
inline constexpr std::uint8_t NOTE_ON = 0x90;  // of velocity 0: a note off
inline constexpr std::uint8_t PROGRAM_CHANGE = 0xC0;
inline constexpr std::uint8_t CHANNEL_PRESSURE = 0xD0;  // with the program change, one data byte

inline constexpr std::uint8_t META = 0xFF;  // FF type length data
inline constexpr std::uint8_t META_TRACK_NAME = 0x03;
inline constexpr std::uint8_t META_END_OF_TRACK = 0x2F;
inline constexpr std::uint8_t META_TEMPO = 0x51;  // microseconds per quarter note
inline constexpr std::uint8_t TEMPO_LENGTH = 3;   // 24 bits, most significant first
// Numerator, the denominator as a power of two, then two bytes of metronome.
inline constexpr std::uint8_t META_TIME_SIGNATURE = 0x58;
inline constexpr std::uint8_t TIME_SIGNATURE_READ = 2;  // the bytes the meter needs

// Variable-length numbers: seven bits a byte, most significant first.
inline constexpr std::uint32_t VLQ_PAYLOAD_BITS = 7;
inline constexpr std::uint8_t VLQ_MORE = 0x80;  // set on every byte but the last
inline constexpr std::uint8_t VLQ_MASK = 0x7F;

}  // namespace kvmc::preview

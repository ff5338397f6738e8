// Telling a file's kind by its opening bytes.
#include "source/file_kind.hpp"

#include <algorithm>
#include <string_view>

#include "songfile/format.hpp"
#include "support/bytes.hpp"

namespace kvmc {

namespace {

constexpr std::size_t MIDI_OPENING_SIZE = MIDI_HEADER_ID.size() + 4;  // the id and the length
// The form type ends at byte 8 + 4 = 12, so a WAV file can't be told from fewer bytes.
constexpr std::size_t WAV_OPENING_SIZE = WAVE_ID_AT + WAVE_ID.size();
// As many bytes as tell any kind the compiler refuses.
constexpr std::size_t LONGEST_OPENING =
    std::max({SONG_SIGNATURE_SIZE, MIDI_OPENING_SIZE, WAV_OPENING_SIZE});

constexpr std::string_view SVG_ELEMENT = "<svg";
constexpr std::string_view MARKUP_BLANKS = " \t\r\n";

template <std::size_t N>
bool holds_at(std::span<const std::uint8_t> bytes, std::size_t at,
              const std::array<std::uint8_t, N>& wanted) {
  // Must come before subspan, which requires the range to lie inside the bytes; too short an input
  // simply doesn't match.
  if (bytes.size() < at + N) return false;
  const std::span<const std::uint8_t> there = bytes.subspan(at, N);
  return std::equal(there.begin(), there.end(), wanted.begin());
}

// Whether `bytes` and `wanted` agree as far as the shorter goes.
template <std::size_t N>
bool agrees_with(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, N>& wanted) {
  // With no bytes read yet the common part is empty and agrees with anything.
  const std::span<const std::uint8_t> common = bytes.first(std::min(bytes.size(), N));
  return std::equal(common.begin(), common.end(), wanted.begin());
}

// Gives the eight bytes 'M' 'T' 'h' 'd' 0 0 0 6.
std::array<std::uint8_t, MIDI_OPENING_SIZE> midi_opening() {
  std::array<std::uint8_t, MIDI_OPENING_SIZE> opening{};
  std::copy(MIDI_HEADER_ID.begin(), MIDI_HEADER_ID.end(), opening.begin());
  put_be32(std::span(opening).subspan(MIDI_HEADER_ID.size()), MIDI_HEADER_LENGTH);
  return opening;
}

bool is_svg(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::size_t first = text.find_first_not_of(MARKUP_BLANKS);
  // The element may stand behind an XML declaration or a comment, but text whose first non-blank
  // isn't '<' fails even if it mentions "<svg" later.
  return first != std::string_view::npos && text[first] == '<' &&
         text.find(SVG_ELEMENT, first) != std::string_view::npos;
}

}  // namespace

FileKind kind_by_opening(std::span<const std::uint8_t> bytes) {
  if (begins_like_song_file(bytes)) return FileKind::SONG_FILE;
  if (holds_at(bytes, 0, midi_opening())) return FileKind::MIDI_FILE;
  // Bytes 4..7 hold the form's size, which varies, so they aren't compared.
  if (holds_at(bytes, 0, RIFF_ID) && holds_at(bytes, WAVE_ID_AT, WAVE_ID)) {
    return FileKind::WAV_FILE;
  }
  if (is_svg(bytes)) return FileKind::SVG_FILE;
  return FileKind::OTHER;
}

// Stopping at LONGEST_OPENING bounds the read-ahead: by then kind_by_opening has every fixed byte
// it needs. Below that, "RI" keeps the reader going and "RIX" doesn't.
bool may_open_non_source(std::span<const std::uint8_t> bytes) {
  return bytes.size() < LONGEST_OPENING &&
         (agrees_with(bytes, SONG_MAGIC) || agrees_with(bytes, MIDI_HEADER_ID) ||
          agrees_with(bytes, RIFF_ID));
}

// SVG_FILE isn't refused, so markup given as a source is read as MML.
bool refused_as_source(FileKind kind) {
  return kind == FileKind::SONG_FILE || kind == FileKind::MIDI_FILE || kind == FileKind::WAV_FILE;
}

}  // namespace kvmc

// What kind of file a file is, told by how its bytes begin: a song file, a
// MIDI file or a WAV file by the fixed bytes each opens with, an SVG image by
// its markup. The compiler refuses the first three as sources; kvmtool also
// keeps them from being replaced by another kind of file.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kvmc {

// The kinds of file the programs read and write. Whether other text is an
// MML source only a compile can tell (kvmtool's outputs ask it).
enum class FileKind : std::uint8_t { MML_SOURCE, SONG_FILE, MIDI_FILE, WAV_FILE, SVG_FILE, OTHER };

// A Standard MIDI File opens with its header chunk: the id, then the chunk's
// length, 6, as a big-endian 32-bit number.
inline constexpr std::array<std::uint8_t, 4> MIDI_HEADER_ID = {'M', 'T', 'h', 'd'};
inline constexpr std::uint32_t MIDI_HEADER_LENGTH = 6;  // format, track count, division

// A WAV file is a RIFF form: the id, the form's size (4..7), the form type.
inline constexpr std::array<std::uint8_t, 4> RIFF_ID = {'R', 'I', 'F', 'F'};
inline constexpr std::array<std::uint8_t, 4> WAVE_ID = {'W', 'A', 'V', 'E'};
inline constexpr std::size_t WAVE_ID_AT = 8;

// The kind `bytes`, the first of a file, show: SONG_FILE, MIDI_FILE and
// WAV_FILE when they begin with every fixed byte of that kind's opening (so
// text that merely starts with "MThd" is none of them), SVG_FILE for markup
// (past blanks) that holds an svg element, OTHER for the rest, MML included.
FileKind kind_by_opening(std::span<const std::uint8_t> bytes);

// Whether `bytes`, the first of a file as far as they are read, may yet turn
// out to open a file that no source can be: a reader reads on while they do.
bool may_open_non_source(std::span<const std::uint8_t> bytes);

// A song, MIDI or WAV file: read as MML, any of them would compile to an
// empty song, so the compiler refuses it as a source.
bool refused_as_source(FileKind kind);

}  // namespace kvmc

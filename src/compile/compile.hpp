// The compiler as a library call: source bytes in, song file bytes out.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "mml/observer.hpp"
#include "songfile/layout.hpp"
#include "songfile/writer.hpp"
#include "source/reader.hpp"
#include "source/song_model.hpp"

namespace kvmc {

// Reads and compiles the whole source into a song model. Every source error
// ends here, before any song file exists.
// An observer, when given, hears of every line, token and entry.
SongModel compile_source(ByteSource& source, CompileObserver* observer = nullptr);

// What the song file is to hold, as views of `model`.
SongContent song_content(const SongModel& model);

// Lays out the model and writes the complete song file to `sink`.
void write_song_file(const SongModel& model, ByteSink& sink);

// Both in one, in memory. Failures throw FatalError with their fixed message.
std::vector<std::uint8_t> compile_song(std::span<const std::uint8_t> source);
std::vector<std::uint8_t> compile_song(std::string_view source);

}  // namespace kvmc

// Reads the whole source and hands each line to its handler: channel lines to
// the code generator, definition lines to the song model.
#pragma once

#include "mml/observer.hpp"
#include "source/reader.hpp"
#include "source/song_model.hpp"

namespace kvmc {

// Creates the run's one score, compiles every line the reader gives into
// `model`, and closes the channels at the end of the input. An observer, when
// given, hears of every line, token and entry.
void process_source(SourceReader& reader, SongModel& model, CompileObserver* observer = nullptr);

}  // namespace kvmc

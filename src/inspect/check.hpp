// What kvmtool check finds in a source: warnings for what compiles but will
// not sound as written, each a rule over the annotated compile's facts, and
// the summary of each channel. The check itself is annotate_source: one
// compile gives the verdict, the song file bytes, the facts and these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "inspect/annotated.hpp"
#include "inspect/diagnostic.hpp"
#include "songfile/timeline.hpp"

namespace kvmc {

// How many warnings of one name a source gets; the rest are counted in one
// "N more warnings like this", so a generated file of a million skipped lines
// does not give a million lines.
inline constexpr std::size_t WARNINGS_OF_A_NAME = 100;

// Every warning of `annotated`, in source order: each token's, each skipped
// line's, the first NUL byte of `source` (its text) and, when the source
// compiled, one when its channels differ in length or when it has none;
// then, tied to no line, how many of each name are not shown. The vector has
// room for `room` more diagnostics behind them.
std::vector<Diagnostic> find_warnings(const AnnotatedSource& annotated,
                                      std::span<const std::uint8_t> source, std::size_t room = 0);

// The summary of a song's channels from their walk, and of its tables.
SongSummary summarize(const SongTimeline& timeline, std::span<const DefinitionFacts> definitions);

// The summary of a song file's channels and tables, from its bytes alone.
SongSummary summarize_song(std::span<const std::uint8_t> song);

}  // namespace kvmc

// The annotated compile: a source compiled once, exactly as kvmc compiles it,
// with an observer that records what the compiler itself knew at each step.
// The result is one value that every tool reads and none re-derives:
//
//   tokens       each token of each channel line: what it is, where it lies
//                (line, column, bytes), the generator's octave and default
//                length behind it, the event code it wrote, and when the
//                player reaches it (tick, ticks, whether it is played at all),
//                read off the timeline
//   lines        each channel line's head, each W, A and P entry, each channel
//   timeline     the player's walk of every channel's code (songfile/timeline)
//   source map   both ways: an event's code offset to the source position
//                that wrote it (origin_of), a position to its token (token_at)
//                and a token to its events (events_of)
//   diagnostics  the warnings of kvmtool check, in source order, then the
//                errors in the order the compile met them, each with its
//                note; the first is the one kvmc stops at. A tool that shows
//                only the first few errors asks for those, and the rest are
//                counted
//                (errors_not_kept)
//   summary      per channel: bytes, notes, rests, ticks (when it compiled)
//   song         the song file kvmc writes (when it compiled)
//
// The compile goes on behind an error: the rest of that channel line is
// skipped (the code of its tokens before the error stays), the channel goes
// back to the state it had before the line, and the next lines are compiled.
// "Channel code too long" is told once per channel, "Too many definitions"
// once per table. The tokens, lines and timeline cover the code written.
//
// The value holds views of its own bytes: it moves, but is not copied.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "inspect/diagnostic.hpp"
#include "mml/observer.hpp"
#include "mml/tokenizer.hpp"
#include "songfile/format.hpp"
#include "songfile/timeline.hpp"
#include "source/song_model.hpp"
#include "support/position.hpp"

namespace kvmc {

// Kept for every token of a long song, so its fields are only as wide as
// their values can be: 64 bytes. When the player reaches a token is not kept
// here but read off the walk (place_of, played_ticks), which owns it.
struct TokenFacts {
  Token token;
  SourcePosition where;         // its first byte
  std::uint32_t length = 1;     // its bytes on its line, at least 1
  std::uint32_t code_from = 0;  // its event code: [code_from, code_to) of the channel's code
  std::uint32_t code_to = 0;
  GeneratorState state;        // the octave and default length behind it
  std::int16_t note_code = 0;  // a note's code before it is cut to a byte
  std::int16_t duration = 0;   // a note, rest, W, L or tie: its ticks as computed, or NO_LENGTH
  std::uint8_t channel = 0;

  bool writes_code() const { return code_to > code_from; }
};

// Kept for every channel line, so as narrow as its values: 24 bytes. A
// column or head past 4 GiB into its line is shown as 4 GiB.
struct ChannelLineFacts {
  std::size_t line = 0;           // of its "#"
  std::uint32_t column = 1;       // of its "#"
  std::uint32_t head_length = 1;  // "#", blanks and the digit
  std::uint16_t code_from = 0;    // its channel's code so far: where the line's own begins
  GeneratorState state;           // at its start
  std::uint8_t channel = 0;       // 0..3

  SourcePosition where() const { return {line, column}; }
};

// When the player reaches a byte of a channel's code.
struct PlayerPlace {
  std::int64_t tick = 0;  // the tick of the event that holds it, or of the code's end
  bool played = true;     // false behind the channel's first end marker
};

struct ChannelFacts {
  std::size_t first_line = 0;  // 0: the channel never occurred
  std::size_t last_line = 0;
  std::size_t lines = 0;
  SourcePosition first;  // the "#" of its first line
};

struct SkippedLineFacts {
  SkippedLine kind = SkippedLine::CHANNEL;
  SourcePosition where;  // its "#" or "@"
};

struct DefinitionFacts {
  char table = 'W';  // "W", "A" or "P"
  std::int16_t id = 0;
  SourcePosition where;    // the "@"
  std::size_t length = 1;  // "@", the letter and the number
  std::size_t entry = 0;   // its place in the table, from 1
};

// The event code bytes [code_from, code_to) of a channel came from `where`.
struct CodeOrigin {
  std::size_t code_from = 0;
  std::size_t code_to = 0;
  SourcePosition where;
};

// Per channel, the origins in code order; the end marker's is the channel's last line.
using SourceMap = std::array<std::vector<CodeOrigin>, CHANNEL_COUNT>;

struct ChannelSummary {
  std::size_t channel = 0;
  std::size_t code_bytes = 0;  // of the code area's 1024, end marker included
  std::size_t notes = 0;
  std::size_t rests = 0;   // rest and W events: both sound nothing
  std::int64_t ticks = 0;  // as the player counts them, up to the end marker
};

struct SongSummary {
  std::vector<ChannelSummary> channels;  // the present ones, in channel order
  std::size_t w_entries = 0;
  std::size_t a_entries = 0;
  std::size_t p_entries = 0;
};

class AnnotatedSource {
 public:
  AnnotatedSource() = default;
  AnnotatedSource(AnnotatedSource&&) = default;
  AnnotatedSource& operator=(AnnotatedSource&&) = default;
  AnnotatedSource(const AnnotatedSource&) = delete;
  AnnotatedSource& operator=(const AnnotatedSource&) = delete;
  ~AnnotatedSource() = default;

  std::vector<TokenFacts> tokens;  // in source order
  std::vector<ChannelLineFacts> channel_lines;
  std::array<ChannelFacts, CHANNEL_COUNT> channels;
  std::vector<DefinitionFacts> definitions;  // in source order
  std::vector<SkippedLineFacts> skipped_lines;
  std::array<std::vector<std::uint8_t>, CHANNEL_COUNT> code;  // as written, end marker included
  SongTimeline timeline;                                      // of `code`: its views point there
  // The source map, kept small: per channel, the tokens (places in
  // `tokens`) that wrote its code, in code order, and its closing end
  // marker's offset, which comes from the channel's last line.
  std::array<std::vector<std::uint32_t>, CHANNEL_COUNT> code_tokens;
  std::array<std::optional<std::size_t>, CHANNEL_COUNT> end_markers;
  std::vector<Diagnostic> diagnostics;  // warnings in source order; then the errors
  std::size_t errors_not_kept = 0;      // errors met behind the ones kept, only counted
  std::optional<SongSummary> summary;   // when the source compiled
  std::vector<std::uint8_t> song;       // the song file kvmc writes, when it compiled

  bool has_error() const { return first_error() != nullptr; }
  // The first error the compile met, the one kvmc stops at; or none.
  const Diagnostic* first_error() const {
    const auto found =
        std::find_if(diagnostics.begin(), diagnostics.end(),
                     [](const Diagnostic& d) { return d.severity == Severity::ERROR; });
    return found == diagnostics.end() ? nullptr : &*found;
  }

  // The token, channel line or definition at the compiler's `where`, if any.
  const TokenFacts* token_at(SourcePosition where) const;
  // The last token of `where`'s line that begins at or before it: the one a
  // cursor in a gap or past the line's end comes after.
  const TokenFacts* token_at_or_before(SourcePosition where) const;
  const ChannelLineFacts* channel_line_at(std::size_t line) const;
  const DefinitionFacts* definition_at(std::size_t line) const;

  // The walk of channel `n`, if it occurred.
  const ChannelTimeline* timeline_of(std::size_t n) const;
  // The event code `token` wrote.
  std::span<const std::uint8_t> bytes_of(const TokenFacts& token) const;
  // The played events whose first byte `token` wrote, side by side.
  std::span<const TimedEvent> events_of(const TokenFacts& token) const;
  // The ticks those events last.
  std::int64_t played_ticks(const TokenFacts& token) const;
  // When the player reaches byte `offset` of channel `n`'s code; a token at
  // its first byte (a token of no code, where the next event begins), a
  // channel line where its own code begins.
  PlayerPlace place_of(std::size_t n, std::size_t offset) const;
  PlayerPlace place_of(const TokenFacts& token) const {
    return place_of(token.channel, token.code_from);
  }
  PlayerPlace place_of(const ChannelLineFacts& line) const {
    return place_of(line.channel, line.code_from);
  }
  // Where the event at `offset` of channel `n`'s code came from, if known.
  std::optional<SourcePosition> origin_of(std::size_t n, std::size_t offset) const;
  // The token that wrote byte `offset` of channel `n`'s code, if one did (the
  // channel's closing end marker comes from its last line, no token).
  const TokenFacts* token_holding(std::size_t n, std::size_t offset) const;
  // The same for each of `offsets`, in one pass over the tokens when they ascend.
  std::vector<const TokenFacts*> tokens_holding(std::size_t n,
                                                std::span<const std::size_t> offsets) const;
  // The source map on its own, for a reader that keeps it without the rest.
  SourceMap source_map() const;
};

// How many of a source's compile errors its value keeps whole, with their
// messages and notes; the first is always kept. A source of a million failing
// lines costs a tool that shows twenty of them only those twenty.
inline constexpr std::size_t ALL_ERRORS = SIZE_MAX;

// Compiles `source` once with the observer and gathers everything above.
AnnotatedSource annotate_source(std::span<const std::uint8_t> source,
                                std::size_t errors_kept = ALL_ERRORS);
// The same, on the buffers of `recycled`, a value made before: an editor
// compiles each version of a song, and the records of one fit the room the
// one before left, still warm in the cache. Nothing else of it is kept.
AnnotatedSource annotate_source(std::span<const std::uint8_t> source, AnnotatedSource recycled,
                                std::size_t errors_kept = ALL_ERRORS);

// Where a channel's event at `offset` of its code came from, if known.
std::optional<SourcePosition> origin_of(const SourceMap& map, std::size_t channel,
                                        std::size_t offset);

}  // namespace kvmc

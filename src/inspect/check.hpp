// What kvmtool check finds in a source: warnings for what compiles but will
// not sound as written, each a rule over the annotated compile's facts, and
// the summary of each channel. The check itself is annotate_source: one
// compile gives the verdict, the song file bytes, the facts and these.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/annotated.hpp"
#include "inspect/diagnostic.hpp"
#include "inspect/fix.hpp"
#include "songfile/timeline.hpp"

namespace kvmc {

// How many warnings of one name a source gets; the rest are counted in one
// "N more `NAME` warnings not shown", so a generated file of a million skipped lines
// does not give a million lines.
inline constexpr std::size_t WARNINGS_OF_A_NAME = 100;

// The check's rules, applied as the annotated compile records what it met:
// each token with the code it wrote, and each skipped line, in source order,
// while they are fresh; then, once the code is walked, finish() words what
// needs the player's time and adds the song's own warnings.
class WarningFinder {
 public:
  // `expected`: about how many warnings the source can have at most (two a
  // token, one a line), to allocate them once; 0 when unknown.
  // `source`: the bytes compiled, whose lines a fix reads.
  WarningFinder(const AnnotatedSource& annotated, std::span<const std::uint8_t> source,
                std::size_t expected = 0);

  // annotated.tokens[k], just recorded, and the event code it wrote.
  void add_token(std::size_t k, std::span<const std::uint8_t> bytes);
  void add_skipped(const SkippedLineFacts& line);
  void add_definition(const DefinitionFacts& definition);

  // Every warning in source order: the tokens' and skipped lines', the first
  // NUL byte of `source` (its text) and, when the source compiled, one when
  // its channels differ in length or when it has none; then, tied to no
  // line, how many of each name are not shown. The vector has room for
  // `room` more diagnostics behind them.
  std::vector<Diagnostic> finish(std::size_t room = 0) &&;

 private:
  static constexpr std::size_t NO_NOTE = SIZE_MAX;

  // A tie behind a note, kept: worded at the end, with the ticks the note plays.
  struct DroppedTie {
    std::size_t warning = 0;  // in warnings_
    std::size_t tie = 0;      // in annotated_.tokens
    std::size_t note = 0;
  };

  // Counts a warning of `finding`: whether it is shown, among the first
  // WARNINGS_OF_A_NAME of its name. Past them it is only counted.
  bool shown(Finding finding);
  // A warning of `finding`, counted, and added when shown with the message
  // its template makes of what `arguments()` gives (a tuple of texts): they
  // are made only then. Whether it was shown.
  template <class Arguments>
  bool warn(Finding finding, SourcePosition where, std::size_t length, const Arguments& arguments);
  bool warn(Finding finding, SourcePosition where, std::size_t length);  // a fixed message
  // The same, its message left to be worded.
  bool kept(Finding finding, SourcePosition where, std::size_t length);
  void add(Finding finding, SourcePosition where, std::size_t length, std::string message);
  // Moves the latest warning to where a stable sort by place would put it:
  // behind every warning not after it. The others are in order already.
  void settle_latest();
  // "N more `NAME` warnings not shown" for each name past its first few, in the
  // order of the names, behind the warnings.
  void add_more();
  void silent_warning(const TokenFacts& facts);
  void tie_warning(const TokenFacts& facts, std::size_t k);
  void note_warnings(const TokenFacts& facts, std::size_t k);
  void value_warnings(const TokenFacts& facts);
  void channel_length_warning();
  void default_length_warning(const TokenFacts& facts);
  std::uint8_t first_byte() const;  // of the code the token being read wrote
  // The fixes, made only for a warning that is shown.
  Fix tie_fix(std::size_t tie, std::size_t note) const;
  Fix range_fix(const TokenFacts& facts, std::int64_t highest, std::string_view what,
                std::string_view range) const;
  // The source's lines, read the first time a fix needs one.
  const SourceLines& lines() const;
  std::string text_of(SourcePosition where, std::size_t length) const;

  const AnnotatedSource& annotated_;
  std::span<const std::uint8_t> source_;
  mutable std::optional<SourceLines> lines_;
  std::size_t expected_;  // warnings reserved for at the first
  std::vector<Diagnostic> warnings_;
  std::vector<DroppedTie> dropped_ties_;
  std::span<const std::uint8_t> bytes_;  // the code of the token being read
  // Warnings of each name, counted under the first finding of the name.
  std::array<std::size_t, FINDING_COUNT> counts_{};
  std::size_t silent_line_ = 0;
  std::array<bool, 256> silent_seen_{};
  std::array<std::size_t, CHANNEL_COUNT> last_note_{};  // each channel's latest, or NO_NOTE
  std::array<bool, CHANNEL_COUNT> length_set_{};        // an "l", or a note told without one, met
};

// The summary of a song's channels from their walk, and of its tables.
SongSummary summarize(const SongTimeline& timeline, std::span<const DefinitionFacts> definitions);

// The summary of a song file's channels and tables, from its bytes alone.
SongSummary summarize_song(std::span<const std::uint8_t> song);

}  // namespace kvmc

// What the compiler tells a watcher while it works, for the tools that
// explain a source (diagnostics, dumps, the editor server). It hands over its
// own state, never a guess: the generator's octave and default length, the
// bytes each token wrote, where each token and line head lies. kvmc attaches
// none and pays nothing for it: without an observer the generator keeps its
// fast pass and makes no call.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "mml/tokenizer.hpp"
#include "source/song_model.hpp"
#include "support/error.hpp"
#include "support/position.hpp"

namespace kvmc {

// A token of a channel line, compiled.
struct CompiledToken {
  const Token& token;
  std::size_t channel;                  // 0..3
  SourcePosition where;                 // its first character
  std::size_t length;                   // its bytes on the line, blanks behind it not counted
  std::size_t code_from;                // where its event code begins in the channel's code
  std::span<const std::uint8_t> bytes;  // the event code it wrote, possibly none
  GeneratorState state;                 // the generator's state behind it
  std::int16_t note_code;               // a note: its code before it is cut to a byte; otherwise 0
  std::int16_t duration;  // the note class: its ticks, or NO_LENGTH; otherwise NO_LENGTH
};

// A token that failed, as the tokenizer read it, for a watcher that says why.
struct FailedToken {
  const Token& token;     // TOKEN_ERROR: `error` says what was missing
  std::size_t channel;    // 0..3
  SourcePosition where;   // its first character
  std::string_view text;  // its bytes on the line, blanks behind it not counted
  GeneratorState before;  // the generator's state before it
  std::int16_t duration;  // the note class: its ticks as computed; otherwise NO_LENGTH
};

enum class SkippedLine : std::uint8_t {
  CHANNEL,     // "#" without a channel digit 0..3 behind it
  DEFINITION,  // "@" followed by what makes no W, A or P entry
  OTHER,       // neither blank, a ";" comment, "#" nor "@"
};

// One step of the compile that may fail on its own: a channel line, the
// close of a channel, a definition line.
enum class StepKind : std::uint8_t { CHANNEL_LINE, CHANNEL_CLOSE, DEFINITION };

struct CompileStep {
  StepKind kind = StepKind::CHANNEL_LINE;
  ChannelCode* channel = nullptr;    // a channel line or close: the channel
  std::size_t number = 0;            // its number 0..3
  const SourceLine* line = nullptr;  // a channel line: with its cursor on the MML
  char table = 'W';                  // a definition: "W", "A" or "P"
};

// The step a watcher is asked to run: the compiler's own lambda, borrowed for
// the one call. Unlike std::function it never allocates, which a channel
// line's captures (four references) would make it do once per line. Run, it
// gives back the error that ended the step, if any; a step may also throw
// it (a definition that would overfill its table).
class StepRun {
 public:
  using Result = std::optional<FatalError>;

  template <std::invocable Run>
  explicit StepRun(const Run& run) noexcept : run_(std::addressof(run)), call_(&call<Run>) {}

  Result operator()() const { return call_(run_); }

 private:
  template <class Run>
  static Result call(const void* run) {
    return (*static_cast<const Run*>(run))();
  }

  const void* run_;
  Result (*call_)(const void*);
};

class CompileObserver {
 public:
  virtual ~CompileObserver() = default;
  // A line for `channel` (0..3) is about to be compiled from `state`; `where`
  // is its "#", and its head ("#", blanks, the digit) is `head_length` bytes.
  virtual void channel_line(std::size_t channel, SourcePosition where, std::size_t head_length,
                            GeneratorState state) = 0;
  virtual void token_compiled(const CompiledToken& compiled) = 0;
  // The token at `where`, `length` bytes, fails: the error that ends the run follows.
  virtual void token_failed(SourcePosition where, std::size_t length) = 0;
  // More of the token that failed, told right after token_failed.
  virtual void token_failure(const FailedToken& /*failed*/) {}
  // Whether a token of channel `channel` whose bytes would pass the code
  // area fails with "Channel code too long", as ever. A watcher that goes on
  // behind errors and has told this one for the channel already may say no:
  // then the channel line stops in front of that token, the code of the
  // tokens before it kept and the channel's state put back as it was at the
  // line's start; nothing is thrown, and the token is not told as failed.
  virtual bool overflow_fails(std::size_t /*channel*/) { return true; }
  // Runs `run`, the one step `step` names. The error of a step ends the run
  // unless the watcher takes it here and lets the compile go on.
  virtual void attempt(const CompileStep& /*step*/, StepRun run) {
    if (const StepRun::Result error = run()) throw *error;
  }
  // A W, A or P entry was made ("W", "A" or "P"); `where` is its "@", and
  // `length` the bytes of "@", the letter and the number.
  virtual void definition(char table, std::int16_t id, SourcePosition where,
                          std::size_t length) = 0;
  virtual void line_skipped(SkippedLine kind, SourcePosition where) = 0;
  // The end marker of `channel` went to `offset` of its code.
  virtual void channel_closed(std::size_t channel, std::size_t offset) = 0;
};

}  // namespace kvmc

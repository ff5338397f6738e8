// What the compiler tells a watcher while it works, for the tools that
// explain a source (diagnostics, dumps, the editor server). It hands over its
// own state, never a guess: the generator's octave and default length, the
// bytes each token wrote, where each token and line head lies. kvmc attaches
// none and pays nothing for it: without an observer the generator keeps its
// fast pass and makes no call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "mml/tokenizer.hpp"
#include "source/song_model.hpp"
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

enum class SkippedLine : std::uint8_t {
  CHANNEL,     // "#" without a channel digit 0..3 behind it
  DEFINITION,  // "@" followed by what makes no W, A or P entry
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
  // A W, A or P entry was made ("W", "A" or "P"); `where` is its "@", and
  // `length` the bytes of "@", the letter and the number.
  virtual void definition(char table, std::int16_t id, SourcePosition where,
                          std::size_t length) = 0;
  virtual void line_skipped(SkippedLine kind, SourcePosition where) = 0;
  // The end marker of `channel` went to `offset` of its code.
  virtual void channel_closed(std::size_t channel, std::size_t offset) = 0;
};

}  // namespace kvmc

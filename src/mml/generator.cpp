// Turning tokens into channel event code, with the octave, length and
// parameter checks. Durations, codes and operands are 16-bit values that wrap.
#include "mml/generator.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "mml/silent_tokens.hpp"
#include "mml/testing.hpp"
#include "mml/tokenizer.hpp"
#include "songfile/events.hpp"
#include "support/error.hpp"
#include "support/narrow.hpp"

namespace kvmc {

namespace {

using enum TokenStatus;

// Appends one byte. The byte that would pass the 1024-byte code area ends the
// run with "Channel code too long\n".
void emit_byte(ChannelCode& channel, std::uint8_t byte, const TokenPlace& where) {
  if (channel.code.size == channel.code.bytes.size())
    fatal(Message::CODE_TOO_LONG, where.position());
  channel.code.bytes[channel.code.size++] = byte;
}

// A note, rest or W event: with length bytes for a duration of 0 or more,
// without them for a negative one. `where` names the token, for errors.
void emit_note(ChannelCode& channel, std::int16_t code, std::int16_t duration,
               const TokenPlace& where) {
  const bool with_length = duration >= 0;
  emit_byte(channel, event::note_first_byte(code, with_length), where);
  if (!with_length) return;
  for (std::uint8_t byte : event::encode_length(duration)) emit_byte(channel, byte, where);
}

// Semitones above C of the note letters A to G.
constexpr std::array<std::int16_t, 7> SEMITONE = {9, 11, 0, 2, 4, 5, 7};

// The note's length in ticks, or NO_LENGTH for a note with neither length nor dots.
std::int16_t duration_of(const Token& token, const ChannelCode& channel, const TokenPlace& where) {
  std::int16_t base = channel.state.default_length;
  switch (token.length_kind) {
    case LengthKind::NONE:
      if (token.dots == 0) return event::NO_LENGTH;
      break;
    case LengthKind::NUMBER:
      if (token.number == 0) fatal(Message::LENGTH_ZERO, where.position());
      base = event::note_value_ticks(token.number);
      break;
    case LengthKind::TICKS:  // any value, 0 and negative ones included
      base = token.number;
      break;
  }
  return event::dotted_ticks(base, token.dots);
}

void emit_word(ChannelCode& channel, std::uint8_t command, std::int16_t operand,
               const TokenPlace& where) {
  emit_byte(channel, command, where);
  emit_byte(channel, low_byte(operand), where);
  emit_byte(channel, high_byte(operand), where);
}

// What a note-class token came to, for an observer.
struct NoteResult {
  std::int16_t code = 0;
  std::int16_t duration = event::NO_LENGTH;
};

// The duration goes into `note` before any check, so a watcher of the token
// that fails still learns it.
void compile_note(const Token& token, ChannelCode& channel, const TokenPlace& where,
                  NoteResult& note) {
  const std::int16_t duration = duration_of(token, channel, where);
  note.duration = duration;
  switch (token.command) {
    case 'R': emit_note(channel, event::REST_CODE, duration, where); break;
    case 'W': emit_note(channel, event::W_CODE, duration, where); break;
    case 'L':
      if (duration < 0 || duration > event::MAX_DEFAULT_LENGTH) {
        fatal(Message::INVALID_L, where.position());
      }
      channel.state.default_length = duration;
      emit_byte(channel, event::DEFAULT_LENGTH, where);
      emit_byte(channel, low_byte(duration), where);
      break;
    case '^': break;  // a tie: its length is worked out, checked and dropped
    default: {        // "A" to "G"
      const int code = event::SEMITONES_PER_OCTAVE * channel.state.octave +
                       SEMITONE[static_cast<std::size_t>(token.command - 'A')] + token.accidentals -
                       event::SEMITONES_PER_OCTAVE;
      note.code = to_int16(code);
      emit_note(channel, to_int16(code), duration, where);
    }
  }
}

void compile_single(const Token& token, ChannelCode& channel, const TokenPlace& where) {
  if (token.command == '<') {
    channel.state.octave = to_int16(channel.state.octave - 1);
    if (channel.state.octave < event::LOWEST_OCTAVE) {
      fatal(Message::TOO_LOW_OCTAVE, where.position());
    }
  } else if (token.command == '>') {
    channel.state.octave = to_int16(channel.state.octave + 1);
    if (channel.state.octave > event::HIGHEST_OCTAVE) {
      fatal(Message::TOO_HIGH_OCTAVE, where.position());
    }
  }
}

// The "~" modifier of V, S and "\" changes nothing in the event code.
void compile_value(const Token& token, ChannelCode& channel, const TokenPlace& where) {
  const std::int16_t n = token.number;
  switch (token.command) {
    case 'O':
      channel.state.octave = n;
      if (n < event::LOWEST_OCTAVE || n > event::HIGHEST_OCTAVE) {
        fatal(Message::INVALID_O, where.position());
      }
      break;
    case 'T': emit_word(channel, event::TEMPO, n, where); break;
    case 'Q': emit_byte(channel, low_byte(event::QUANTIZE_BASE + n), where); break;
    case 'V': emit_byte(channel, low_byte(event::VOLUME_BASE + n), where); break;
    case '\\': emit_word(channel, event::BACKSLASH, n, where); break;
    case 'S': emit_word(channel, event::S_COMMAND, n, where); break;
    default: break;  // K, P and "@" compile to nothing
  }
}

}  // namespace

const char* TokenPlace::start() const {
  const char* at = before;
  while (is_blank(*at)) ++at;
  return at;
}

SourcePosition TokenPlace::position() const {
  return line == nullptr ? otherwise : line->position_of(start());
}

namespace {

// Where the token at `where` ends on its line: behind the cursor the
// tokenizer left, blanks behind it not counted, never past the line's text.
std::size_t token_length(const SourceLine& line, const char* start) {
  const char* end = std::min(line.cursor, line.text_end - 1);  // the cursor may pass the NUL
  while (end > start && is_blank(end[-1])) --end;
  return static_cast<std::size_t>(std::max(end, start) - start);
}

// The token at the cursor, compiled; false at the end of the line. Inlined
// into both loops: a call per token is a cost on kvmc's hot path.
[[gnu::always_inline]] inline bool compile_token(Token& token, ChannelCode& channel,
                                                 SourceLine& line, const TokenPlace& where,
                                                 NoteResult& note) {
  switch (next_token(token, line)) {
    case TOKEN_END: return false;  // text behind a ";" is a comment
    case TOKEN_ERROR: fatal(Message::INVALID_MML, where.position());
    case TOKEN_NOTE: compile_note(token, channel, where, note); break;
    case TOKEN_SINGLE: compile_single(token, channel, where); break;
    case TOKEN_VALUE: compile_value(token, channel, where); break;
    case TOKEN_QUOTE:
    case TOKEN_PAIR:
    case TOKEN_AMPERSAND: break;
    case TOKEN_OPEN:
    case TOKEN_CLOSE:
    case TOKEN_SLASH: fatal(Message::NOT_SUPPORTED, where.position());
    case TOKEN_UNDERSCORE:
    default: fatal(Message::UNKNOWN_STATUS, where.position());
  }
  return true;
}

template <bool WITH_FAST_PASS>
void compile_tokens(ChannelCode& channel, SourceLine& line) {
  Token token;
  for (;;) {
    if constexpr (WITH_FAST_PASS) {
      line.cursor = skip_silent_tokens(line.cursor, channel.state.octave);
    }
    const TokenPlace where{&line, line.cursor, {}};
    NoteResult note;
    if (!compile_token(token, channel, line, where, note)) return;
  }
}

// Moves the token just compiled into `scratch` to the channel, if its bytes
// fit there; false if they do not. Compiled into the scratch, the token's
// bytes, state and any error are the channel's own: a token reads nothing of
// the code written, and fails, if at all, before it writes its first byte;
// so only the overflow is left to tell, and it is told here, not thrown.
bool move_if_it_fits(const ChannelCode& scratch, ChannelCode& channel) {
  const std::size_t size = scratch.code.size;
  if (size > channel.code.bytes.size() - channel.code.size) return false;
  std::copy_n(scratch.code.bytes.begin(), size,
              channel.code.bytes.begin() + static_cast<std::ptrdiff_t>(channel.code.size));
  channel.code.size += size;
  channel.state = scratch.state;
  return true;
}

// The token-by-token path, telling the observer of each token; a token that
// fails is told with its extent before the error goes on to end the run. When
// the observer takes a full code area quietly, each token is compiled into a
// scratch channel first, and the line stops in front of the one that does
// not fit, its state back as it was at the line's start: what the observer
// makes of a failed line, without an exception on every line once a channel
// is full.
void compile_tokens_observed(ChannelCode& channel, std::size_t number, SourceLine& line,
                             CompileObserver& observer) {
  std::unique_ptr<ChannelCode> scratch;
  if (!observer.overflow_fails(number)) scratch = new_channel_code();
  const GeneratorState at_start = channel.state;
  Token token;
  for (;;) {
    const TokenPlace where{&line, line.cursor, {}};
    const std::size_t code_from = channel.code.size;
    const GeneratorState before = channel.state;
    NoteResult note;
    try {
      if (scratch) {
        scratch->state = channel.state;
        scratch->code.size = 0;
      }
      if (!compile_token(token, scratch ? *scratch : channel, line, where, note)) return;
      if (scratch && !move_if_it_fits(*scratch, channel)) {
        channel.state = at_start;
        return;
      }
    } catch (const FatalError&) {
      const char* const start = where.start();
      const std::size_t length = token_length(line, start);
      observer.token_failed(line.position_of(start), length);
      observer.token_failure({token, number, line.position_of(start),
                              std::string_view(start, length), before, note.duration});
      throw;
    }
    const char* const start = where.start();
    observer.token_compiled({token, number, line.position_of(start), token_length(line, start),
                             code_from, channel.event_code().subspan(code_from), channel.state,
                             note.code, note.duration});
  }
}

}  // namespace

void compile_channel_line(ChannelCode& channel, SourceLine& line) {
  compile_tokens<true>(channel, line);
}

// An observer hears of every token, so the fast pass over silent ones is off.
void compile_channel_line_observed(ChannelCode& channel, std::size_t number, SourceLine& line,
                                   CompileObserver& observer) {
  compile_tokens_observed(channel, number, line, observer);
}

void compile_channel_line_token_by_token(ChannelCode& channel, SourceLine& line) {
  compile_tokens<false>(channel, line);
}

void finish_channels(Score& score, CompileObserver* observer) {
  for (std::size_t n = 0; n < score.channels.size(); ++n) {
    ChannelCode* channel = score.channels[n].get();
    if (channel == nullptr) continue;
    // An overflow here is the channel's, shown at its last line.
    const TokenPlace where{nullptr, nullptr, {channel->last_line, 1}};
    if (observer == nullptr) {
      emit_byte(*channel, event::END_MARKER, where);
      continue;
    }
    const auto run = [&] {
      emit_byte(*channel, event::END_MARKER, where);
      observer->channel_closed(n, channel->code.size - 1);
    };
    observer->attempt({StepKind::CHANNEL_CLOSE, channel, n, nullptr, 'W'}, StepRun(run));
  }
}

}  // namespace kvmc

// Turning tokens into channel event code, with the octave, length and
// parameter checks. Durations, codes and operands are 16-bit values that wrap.
#include "mml/generator.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "mml/silent_tokens.hpp"
#include "mml/testing.hpp"
#include "mml/tokenizer.hpp"
#include "songfile/events.hpp"
#include "support/error.hpp"
#include "support/narrow.hpp"

namespace kvmc {

namespace {

using enum TokenStatus;

// How a check that fails is told, the one road each function below takes to
// its error. kvmc's compile ends at once through fatal, so a check's false
// branch is never taken and is compiled away. A watched compile keeps the
// error and leaves the token by returning false: a source of a million
// failing lines costs it a branch a line, not an exception.
struct Raise {
  [[noreturn]] static bool fail(Message id, const TokenPlace& where) {
    fatal(id, where.position());
  }
};

struct Keep {
  std::optional<FatalError> error;

  bool fail(Message id, const TokenPlace& where) {
    error.emplace(id, where.position());
    return false;
  }
};

// Appends one byte. The byte that would pass the 1024-byte code area fails
// with "Channel code too long\n".
template <class Road>
bool emit_byte(ChannelCode& channel, std::uint8_t byte, const TokenPlace& where, Road& road) {
  if (channel.code.size == channel.code.bytes.size()) {
    return road.fail(Message::CODE_TOO_LONG, where);
  }
  channel.code.bytes[channel.code.size++] = byte;
  return true;
}

// A note, rest or W event: with length bytes for a duration of 0 or more,
// without them for a negative one. `where` names the token, for errors.
template <class Road>
bool emit_note(ChannelCode& channel, std::int16_t code, std::int16_t duration,
               const TokenPlace& where, Road& road) {
  const bool with_length = duration >= 0;
  if (!emit_byte(channel, event::note_first_byte(code, with_length), where, road)) return false;
  if (!with_length) return true;
  for (std::uint8_t byte : event::encode_length(duration)) {
    if (!emit_byte(channel, byte, where, road)) return false;
  }
  return true;
}

// Semitones above C of the note letters A to G.
constexpr std::array<std::int16_t, 7> SEMITONE = {9, 11, 0, 2, 4, 5, 7};

// The note's length in ticks into `duration`, or NO_LENGTH for a note with
// neither length nor dots.
template <class Road>
bool duration_of(const Token& token, const ChannelCode& channel, const TokenPlace& where,
                 std::int16_t& duration, Road& road) {
  std::int16_t base = channel.state.default_length;
  switch (token.length_kind) {
    case LengthKind::NONE:
      if (token.dots == 0) {
        duration = event::NO_LENGTH;
        return true;
      }
      break;
    case LengthKind::NUMBER:
      if (token.number == 0) return road.fail(Message::LENGTH_ZERO, where);
      base = event::note_value_ticks(token.number);
      break;
    case LengthKind::TICKS:  // any value, 0 and negative ones included
      base = token.number;
      break;
  }
  duration = event::dotted_ticks(base, token.dots);
  return true;
}

template <class Road>
bool emit_word(ChannelCode& channel, std::uint8_t command, std::int16_t operand,
               const TokenPlace& where, Road& road) {
  return emit_byte(channel, command, where, road) &&
         emit_byte(channel, low_byte(operand), where, road) &&
         emit_byte(channel, high_byte(operand), where, road);
}

// What a note-class token came to, for an observer.
struct NoteResult {
  std::int16_t code = 0;
  std::int16_t duration = event::NO_LENGTH;
};

// The duration goes into `note` before any check, so a watcher of the token
// that fails still learns it.
template <class Road>
bool compile_note(const Token& token, ChannelCode& channel, const TokenPlace& where,
                  NoteResult& note, Road& road) {
  std::int16_t duration = event::NO_LENGTH;
  if (!duration_of(token, channel, where, duration, road)) return false;
  note.duration = duration;
  switch (token.command) {
    case 'R': return emit_note(channel, event::REST_CODE, duration, where, road);
    case 'W': return emit_note(channel, event::W_CODE, duration, where, road);
    case 'L':
      if (duration < 0 || duration > event::MAX_DEFAULT_LENGTH) {
        return road.fail(Message::INVALID_L, where);
      }
      channel.state.default_length = duration;
      return emit_byte(channel, event::DEFAULT_LENGTH, where, road) &&
             emit_byte(channel, low_byte(duration), where, road);
    case '^': return true;  // a tie: its length is worked out, checked and dropped
    default: {              // "A" to "G"
      const int code = event::SEMITONES_PER_OCTAVE * channel.state.octave +
                       SEMITONE[static_cast<std::size_t>(token.command - 'A')] + token.accidentals -
                       event::SEMITONES_PER_OCTAVE;
      note.code = to_int16(code);
      return emit_note(channel, to_int16(code), duration, where, road);
    }
  }
}

template <class Road>
bool compile_single(const Token& token, ChannelCode& channel, const TokenPlace& where, Road& road) {
  if (token.command == '<') {
    channel.state.octave = to_int16(channel.state.octave - 1);
    if (channel.state.octave < event::LOWEST_OCTAVE) {
      return road.fail(Message::TOO_LOW_OCTAVE, where);
    }
  } else if (token.command == '>') {
    channel.state.octave = to_int16(channel.state.octave + 1);
    if (channel.state.octave > event::HIGHEST_OCTAVE) {
      return road.fail(Message::TOO_HIGH_OCTAVE, where);
    }
  }
  return true;
}

// The "~" modifier of V, S and "\\" changes nothing in the event code.
template <class Road>
bool compile_value(const Token& token, ChannelCode& channel, const TokenPlace& where, Road& road) {
  const std::int16_t n = token.number;
  switch (token.command) {
    case 'O':
      channel.state.octave = n;
      if (n < event::LOWEST_OCTAVE || n > event::HIGHEST_OCTAVE) {
        return road.fail(Message::INVALID_O, where);
      }
      return true;
    case 'T': return emit_word(channel, event::TEMPO, n, where, road);
    case 'Q': return emit_byte(channel, low_byte(event::QUANTIZE_BASE + n), where, road);
    case 'V': return emit_byte(channel, low_byte(event::VOLUME_BASE + n), where, road);
    case '\\': return emit_word(channel, event::BACKSLASH, n, where, road);
    case 'S': return emit_word(channel, event::S_COMMAND, n, where, road);
    default: return true;  // K, P and "@" compile to nothing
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

// What became of the token at the cursor.
enum class Compiled : std::uint8_t {
  END,    // none: the end of the line, or a ";" with its comment behind it
  TOKEN,  // compiled
  FAILED  // its error is on the road
};

// The token at the cursor, compiled. Inlined into both loops: a call per
// token is a cost on kvmc's hot path.
template <class Road>
[[gnu::always_inline]] inline Compiled compile_token(Token& token, ChannelCode& channel,
                                                     SourceLine& line, const TokenPlace& where,
                                                     NoteResult& note, Road& road) {
  bool compiled = true;
  switch (next_token(token, line)) {
    case TOKEN_END: return Compiled::END;
    case TOKEN_ERROR: compiled = road.fail(Message::INVALID_MML, where); break;
    case TOKEN_NOTE: compiled = compile_note(token, channel, where, note, road); break;
    case TOKEN_SINGLE: compiled = compile_single(token, channel, where, road); break;
    case TOKEN_VALUE: compiled = compile_value(token, channel, where, road); break;
    case TOKEN_QUOTE:
    case TOKEN_PAIR:
    case TOKEN_AMPERSAND: break;
    case TOKEN_OPEN:
    case TOKEN_CLOSE:
    case TOKEN_SLASH: compiled = road.fail(Message::NOT_SUPPORTED, where); break;
    case TOKEN_UNDERSCORE:
    default: compiled = road.fail(Message::UNKNOWN_STATUS, where); break;
  }
  return compiled ? Compiled::TOKEN : Compiled::FAILED;
}

template <bool WITH_FAST_PASS>
void compile_tokens(ChannelCode& channel, SourceLine& line) {
  Token token;
  Raise road;
  for (;;) {
    if constexpr (WITH_FAST_PASS) {
      line.cursor = skip_silent_tokens(line.cursor, channel.state.octave);
    }
    const TokenPlace where{&line, line.cursor, {}};
    NoteResult note;
    if (compile_token(token, channel, line, where, note, road) == Compiled::END) return;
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
// fails is told with its extent, and its error ends the line. When
// the observer takes a full code area quietly, each token is compiled into a
// scratch channel first, and the line stops in front of the one that does
// not fit, its state back as it was at the line's start: what the observer
// makes of a failed line, without an exception on every line once a channel
// is full.
std::optional<FatalError> compile_tokens_observed(ChannelCode& channel, std::size_t number,
                                                  SourceLine& line, CompileObserver& observer) {
  std::unique_ptr<ChannelCode> scratch;
  if (!observer.overflow_fails(number)) scratch = new_channel_code();
  const GeneratorState at_start = channel.state;
  Token token;
  for (;;) {
    const TokenPlace where{&line, line.cursor, {}};
    const std::size_t code_from = channel.code.size;
    const GeneratorState before = channel.state;
    NoteResult note;
    Keep road;
    if (scratch) {
      scratch->state = channel.state;
      scratch->code.size = 0;
    }
    const Compiled compiled =
        compile_token(token, scratch ? *scratch : channel, line, where, note, road);
    if (compiled == Compiled::END) return std::nullopt;
    const char* const start = where.start();
    if (compiled == Compiled::FAILED) {
      const std::size_t length = token_length(line, start);
      observer.token_failed(line.position_of(start), length);
      observer.token_failure({token, number, line.position_of(start),
                              std::string_view(start, length), before, note.duration});
      return road.error;
    }
    if (scratch && !move_if_it_fits(*scratch, channel)) {
      channel.state = at_start;
      return std::nullopt;
    }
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
std::optional<FatalError> compile_channel_line_observed(ChannelCode& channel, std::size_t number,
                                                        SourceLine& line,
                                                        CompileObserver& observer) {
  return compile_tokens_observed(channel, number, line, observer);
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
      Raise road;
      emit_byte(*channel, event::END_MARKER, where, road);
      continue;
    }
    const auto run = [&] {
      Keep road;
      if (emit_byte(*channel, event::END_MARKER, where, road)) {
        observer->channel_closed(n, channel->code.size - 1);
      }
      return road.error;
    };
    observer->attempt({StepKind::CHANNEL_CLOSE, channel, n, nullptr, 'W'}, StepRun(run));
  }
}

}  // namespace kvmc

// Checking a source: the compile with an observer that collects warnings and
// where every event came from, then the summary read back from the song file.
#include "inspect/check.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "compile/compile.hpp"
#include "inspect/source_text.hpp"
#include "mml/tokenizer.hpp"
#include "songfile/decoder.hpp"
#include "songfile/events.hpp"
#include "songfile/timeline.hpp"
#include "source/song_model.hpp"
#include "support/error.hpp"

namespace kvmc {

namespace {

using event::HIGHEST_NOTE_CODE;
using event::HIGHEST_QUANTIZE;
using event::HIGHEST_VOLUME;
using event::LENGTH_FORM_TICKS;
constexpr std::int32_t LOWEST_OPERAND = -32768;  // a 16-bit operand, read signed
constexpr std::int32_t HIGHEST_OPERAND = 65535;  // or unsigned

std::string hex_byte(std::uint8_t byte) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "%02X", byte);
  return text.data();
}

// "a T event", "the end marker": what the player reads a first byte as.
std::string reads_as(std::uint8_t first_byte) {
  switch (event::form_of(first_byte).kind) {
    case event::Kind::REST: return "a rest";
    case event::Kind::W: return "a W event";
    case event::Kind::NOTE: return "a note";
    case event::Kind::TEMPO: return "a T event";
    case event::Kind::DEFAULT_LENGTH: return "an L event";
    case event::Kind::QUANTIZE: return "a Q event";
    case event::Kind::VOLUME: return "a V event";
    case event::Kind::BACKSLASH: return "a backslash event";
    case event::Kind::S_COMMAND: return "an S event";
    case event::Kind::END: return "the end marker";
    case event::Kind::UNKNOWN: break;
  }
  return "an unknown byte";
}

class Collector final : public CompileObserver {
 public:
  std::vector<Diagnostic> warnings;
  SourceMap source_map;
  std::array<std::size_t, CHANNEL_COUNT> last_line{};

  void channel_line(std::size_t channel, SourcePosition where) override {
    channel_ = channel;
    last_line[channel] = where.line;
  }

  void token_compiled(const CompiledToken& compiled) override {
    if (compiled.code_to > compiled.code_from) {
      source_map[channel_].push_back({compiled.code_from, compiled.code_to, compiled.where});
    }
    const Token& token = compiled.token;
    if (token.status == TokenStatus::TOKEN_NOTE) {
      note_warnings(compiled);
    } else if (token.status == TokenStatus::TOKEN_VALUE) {
      value_warnings(compiled);
    }
  }

  void definition(char, std::int16_t, SourcePosition) override {}

  void line_skipped(SkippedLine kind, SourcePosition where) override {
    warn(kind == SkippedLine::CHANNEL ? Finding::SKIPPED_CHANNEL : Finding::SKIPPED_DEFINITION,
         where, 1, {});
  }

  void channel_closed(std::size_t channel, std::size_t offset) override {
    source_map[channel].push_back({offset, offset + 1, {last_line[channel], 1}});
  }

 private:
  void warn(Finding finding, SourcePosition where, std::size_t length,
            std::initializer_list<std::string_view> arguments) {
    warnings.push_back({Severity::WARNING, finding, where, std::max<std::size_t>(length, 1),
                        message_of(finding, arguments)});
  }

  static std::uint8_t first_byte(const CompiledToken& compiled) {
    return compiled.code[compiled.code_from];
  }

  void note_warnings(const CompiledToken& compiled) {
    const Token& token = compiled.token;
    const bool emits = compiled.code_to > compiled.code_from;
    const bool is_note = token.command >= 'A' && token.command <= 'G';
    if (is_note && (compiled.note_code < 0 || compiled.note_code > HIGHEST_NOTE_CODE)) {
      warn(Finding::NOTE_RANGE, compiled.where, compiled.length,
           {std::to_string(compiled.note_code), hex_byte(first_byte(compiled)),
            reads_as(first_byte(compiled))});
    } else if (is_note && compiled.note_code <= event::W_CODE) {
      warn(Finding::NOTE_AS_REST_OR_W, compiled.where, compiled.length,
           {std::to_string(compiled.note_code),
            compiled.note_code == event::REST_CODE ? "a rest" : "a W event"});
    }
    if (!emits) return;  // a tie: its length is dropped
    const std::int16_t ticks = compiled.duration;
    const bool written = token.length_kind != LengthKind::NONE || token.dots != 0;
    if (token.command == 'L') {
      if (ticks == 0)
        warn(Finding::LENGTH_ZERO_TICKS, compiled.where, compiled.length, {"a default length"});
      return;
    }
    if (ticks >= LENGTH_FORM_TICKS) {
      warn(Finding::LENGTH_WRAPS, compiled.where, compiled.length,
           {std::to_string(ticks), std::to_string(ticks % LENGTH_FORM_TICKS)});
    } else if (ticks == 0) {
      warn(Finding::LENGTH_ZERO_TICKS, compiled.where, compiled.length,
           {token.command == 'R'   ? "a rest"
            : token.command == 'W' ? "a W event"
                                   : "a note"});
    } else if (ticks < 0 && written) {
      warn(Finding::LENGTH_NEGATIVE, compiled.where, compiled.length, {std::to_string(ticks)});
    }
  }

  void value_warnings(const CompiledToken& compiled) {
    const Token& token = compiled.token;
    const std::int16_t n = token.number;
    switch (token.command) {
      case 'V':
        if (n < 0 || n > HIGHEST_VOLUME) {
          warn(Finding::VOLUME_RANGE, compiled.where, compiled.length,
               {std::to_string(n), hex_byte(first_byte(compiled)), reads_as(first_byte(compiled))});
        }
        break;
      case 'Q':
        if (n < 0 || n > HIGHEST_QUANTIZE) {
          warn(Finding::QUANTIZE_RANGE, compiled.where, compiled.length,
               {std::to_string(n), hex_byte(first_byte(compiled)), reads_as(first_byte(compiled))});
        }
        break;
      case 'T':
      case 'S':
      case '\\':
        if (token.number_as_read < LOWEST_OPERAND || token.number_as_read > HIGHEST_OPERAND) {
          const char* name = token.command == 'T' ? "tempo" : token.command == 'S' ? "S" : "\\";
          warn(Finding::OPERAND_RANGE, compiled.where, compiled.length,
               {name, std::to_string(token.number_as_read), std::to_string(n)});
        }
        break;
      default: break;
    }
  }

  std::size_t channel_ = 0;
};

// One warning when the present channels do not all last the same number of ticks,
// at the last line of the shortest.
void channel_length_warning(const SongSummary& summary, const Collector& collector,
                            std::vector<Diagnostic>& diagnostics) {
  if (summary.channels.size() < 2) return;
  const auto [shortest, longest] = std::minmax_element(
      summary.channels.begin(), summary.channels.end(),
      [](const ChannelSummary& a, const ChannelSummary& b) { return a.ticks < b.ticks; });
  if (shortest->ticks == longest->ticks) return;
  std::string list;
  for (const ChannelSummary& channel : summary.channels) {
    if (!list.empty()) list += ", ";
    list += "channel " + std::to_string(channel.channel) + " " + std::to_string(channel.ticks) +
            " ticks";
  }
  diagnostics.push_back({Severity::WARNING,
                         Finding::CHANNEL_LENGTHS,
                         {collector.last_line[shortest->channel], 1},
                         1,
                         message_of(Finding::CHANNEL_LENGTHS, {list})});
}

// Where the music of a channel line begins (behind "#", blanks and the
// digit 0..3), or nothing for any other line.
std::optional<std::size_t> music_start(const std::string& line) {
  const char* cursor = line.c_str();
  if (skip_blanks(cursor) != '#') return std::nullopt;
  const int digit = skip_blanks(cursor);
  if (digit < '0' || digit > '3') return std::nullopt;
  return static_cast<std::size_t>(cursor - line.c_str());
}

// The bytes of the token at `column` of a channel line, blanks behind it not
// counted; 1 where no token of the music begins there. The compiler names
// only a token's first byte, so the token is read again to cover all of it.
std::size_t token_length(const std::string& line, std::size_t column) {
  const auto music = music_start(line);
  if (!music || column == 0 || column - 1 < *music || column > line.size()) return 1;
  SourceLine text = line_over(line);
  text.cursor = text.text_start + (column - 1);
  Token token;
  next_token(token, text);
  // The cursor may stand one past the NUL that closes the text.
  const char* end = std::min(text.cursor, line.c_str() + line.size());
  while (end > text.text_start + column && is_blank(end[-1])) --end;
  return std::max<std::size_t>(static_cast<std::size_t>(end - (text.text_start + column - 1)), 1);
}

}  // namespace

CheckReport check_source(std::span<const std::uint8_t> source) {
  CheckReport report;
  Collector collector;
  try {
    MemorySource input(source);
    const SongModel model = compile_source(input, &collector);
    MemorySink sink;
    write_song_file(model, sink);
    report.song = sink.take();
  } catch (const FatalError& error) {
    report.diagnostics = std::move(collector.warnings);
    std::string_view text = error.message();
    text.remove_suffix(1);  // its newline
    const SourcePosition where = error.where();
    const auto lines = source_lines(source, {where.line});
    const std::size_t length =
        lines.contains(where.line) ? token_length(lines.at(where.line), where.column) : 1;
    report.diagnostics.push_back(
        {Severity::ERROR, Finding::COMPILE_ERROR, where, length, std::string(text)});
    return report;
  }
  report.diagnostics = std::move(collector.warnings);
  report.summary = summarize_song(report.song);
  channel_length_warning(*report.summary, collector, report.diagnostics);
  std::stable_sort(report.diagnostics.begin(), report.diagnostics.end(),
                   [](const Diagnostic& a, const Diagnostic& b) {
                     return a.where.line != b.where.line ? a.where.line < b.where.line
                                                         : a.where.column < b.where.column;
                   });
  report.source_map = std::move(collector.source_map);
  return report;
}

std::optional<SourcePosition> origin_of(const SourceMap& map, std::size_t channel,
                                        std::size_t offset) {
  const auto& origins = map.at(channel);
  const auto found = std::upper_bound(
      origins.begin(), origins.end(), offset,
      [](std::size_t at, const CodeOrigin& origin) { return at < origin.code_from; });
  if (found == origins.begin()) return std::nullopt;
  const CodeOrigin& origin = *std::prev(found);
  if (offset >= origin.code_to) return std::nullopt;
  return origin.where;
}

SongSummary summarize_song(std::span<const std::uint8_t> song) {
  SongSummary summary;
  const Decoded<SongLayout> layout = decode_song_file(song);
  if (!layout) return summary;
  if (layout->w_table) summary.w_entries = layout->w_table->items.size();
  if (layout->a_table) summary.a_entries = layout->a_table->items.size();
  if (layout->p_table) summary.p_entries = layout->p_table->items.size();
  for (const ChannelTimeline& timeline : walk_song(*layout).channels) {
    ChannelSummary channel;
    channel.channel = timeline.channel;
    channel.code_bytes = timeline.code.size();
    for (const TimedEvent& timed : timeline.played_events()) {
      if (!timed.takes_time()) continue;
      ++(timed.sounds() ? channel.notes : channel.rests);
    }
    channel.ticks = timeline.end_tick;
    summary.channels.push_back(channel);
  }
  return summary;
}

}  // namespace kvmc

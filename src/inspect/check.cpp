// The check's rules: each finding read off the facts of the annotated compile.
#include "inspect/check.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "mml/tokenizer.hpp"
#include "songfile/decoder.hpp"
#include "songfile/events.hpp"
#include "songfile/timeline.hpp"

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

class Finder {
 public:
  explicit Finder(const AnnotatedSource& annotated) : annotated_(annotated) {}

  std::vector<Diagnostic> warnings;

  void token(const TokenFacts& facts) {
    if (facts.token.status == TokenStatus::TOKEN_NOTE) {
      note_warnings(facts);
    } else if (facts.token.status == TokenStatus::TOKEN_VALUE) {
      value_warnings(facts);
    }
  }

  void skipped(const SkippedLineFacts& line) {
    warn(line.kind == SkippedLine::CHANNEL ? Finding::SKIPPED_CHANNEL : Finding::SKIPPED_DEFINITION,
         line.where, 1, {});
  }

  void warn(Finding finding, SourcePosition where, std::size_t length,
            std::initializer_list<std::string_view> arguments) {
    warnings.push_back({Severity::WARNING,
                        finding,
                        where,
                        std::max<std::size_t>(length, 1),
                        message_of(finding, arguments),
                        {}});
  }

 private:
  std::uint8_t first_byte(const TokenFacts& facts) const {
    return annotated_.bytes_of(facts).front();
  }

  void note_warnings(const TokenFacts& facts) {
    const Token& token = facts.token;
    const bool is_note = token.command >= 'A' && token.command <= 'G';
    if (is_note && (facts.note_code < 0 || facts.note_code > HIGHEST_NOTE_CODE)) {
      warn(Finding::NOTE_RANGE, facts.where, facts.length,
           {std::to_string(facts.note_code), hex_byte(first_byte(facts)),
            reads_as(first_byte(facts))});
    } else if (is_note && facts.note_code <= event::W_CODE) {
      warn(Finding::NOTE_AS_REST_OR_W, facts.where, facts.length,
           {std::to_string(facts.note_code),
            facts.note_code == event::REST_CODE ? "a rest" : "a W event"});
    }
    if (!facts.writes_code()) return;  // a tie: its length is dropped
    const std::int16_t ticks = facts.duration;
    const bool written = token.length_kind != LengthKind::NONE || token.dots != 0;
    if (token.command == 'L') {
      if (ticks == 0)
        warn(Finding::LENGTH_ZERO_TICKS, facts.where, facts.length, {"a default length"});
      return;
    }
    if (ticks >= LENGTH_FORM_TICKS) {
      warn(Finding::LENGTH_WRAPS, facts.where, facts.length,
           {std::to_string(ticks), std::to_string(ticks % LENGTH_FORM_TICKS)});
    } else if (ticks == 0) {
      warn(Finding::LENGTH_ZERO_TICKS, facts.where, facts.length,
           {token.command == 'R'   ? "a rest"
            : token.command == 'W' ? "a W event"
                                   : "a note"});
    } else if (ticks < 0 && written) {
      warn(Finding::LENGTH_NEGATIVE, facts.where, facts.length, {std::to_string(ticks)});
    }
  }

  void value_warnings(const TokenFacts& facts) {
    const Token& token = facts.token;
    const std::int16_t n = token.number;
    switch (token.command) {
      case 'V':
        if (n < 0 || n > HIGHEST_VOLUME) {
          warn(Finding::VOLUME_RANGE, facts.where, facts.length,
               {std::to_string(n), hex_byte(first_byte(facts)), reads_as(first_byte(facts))});
        }
        break;
      case 'Q':
        if (n < 0 || n > HIGHEST_QUANTIZE) {
          warn(Finding::QUANTIZE_RANGE, facts.where, facts.length,
               {std::to_string(n), hex_byte(first_byte(facts)), reads_as(first_byte(facts))});
        }
        break;
      case 'T':
      case 'S':
      case '\\':
        if (token.number_as_read < LOWEST_OPERAND || token.number_as_read > HIGHEST_OPERAND) {
          const char* name = token.command == 'T' ? "tempo" : token.command == 'S' ? "S" : "\\";
          warn(Finding::OPERAND_RANGE, facts.where, facts.length,
               {name, std::to_string(token.number_as_read), std::to_string(n)});
        }
        break;
      default: break;
    }
  }

  const AnnotatedSource& annotated_;
};

// One warning when the present channels do not all last the same number of ticks,
// at the last line of the shortest.
void channel_length_warning(const AnnotatedSource& annotated, Finder& finder) {
  const SongSummary& summary = *annotated.summary;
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
  finder.warn(Finding::CHANNEL_LENGTHS, {annotated.channels[shortest->channel].last_line, 1}, 1,
              {list});
}

}  // namespace

std::vector<Diagnostic> find_warnings(const AnnotatedSource& annotated) {
  Finder finder(annotated);
  for (const TokenFacts& token : annotated.tokens) finder.token(token);
  for (const SkippedLineFacts& line : annotated.skipped_lines) finder.skipped(line);
  if (annotated.summary) channel_length_warning(annotated, finder);
  std::stable_sort(finder.warnings.begin(), finder.warnings.end(),
                   [](const Diagnostic& a, const Diagnostic& b) {
                     return a.where.line != b.where.line ? a.where.line < b.where.line
                                                         : a.where.column < b.where.column;
                   });
  return std::move(finder.warnings);
}

SongSummary summarize(const SongTimeline& timeline, std::span<const DefinitionFacts> definitions) {
  SongSummary summary;
  for (const DefinitionFacts& definition : definitions) {
    ++(definition.table == 'W'   ? summary.w_entries
       : definition.table == 'A' ? summary.a_entries
                                 : summary.p_entries);
  }
  for (const ChannelTimeline& walked : timeline.channels) {
    ChannelSummary channel;
    channel.channel = walked.channel;
    channel.code_bytes = walked.code.size();
    for (const TimedEvent& timed : walked.played_events()) {
      if (!timed.takes_time()) continue;
      ++(timed.sounds() ? channel.notes : channel.rests);
    }
    channel.ticks = walked.end_tick;
    summary.channels.push_back(channel);
  }
  return summary;
}

SongSummary summarize_song(std::span<const std::uint8_t> song) {
  const Decoded<SongLayout> layout = decode_song_file(song);
  if (!layout) return {};
  SongSummary summary = summarize(walk_song(*layout), {});
  if (layout->w_table) summary.w_entries = layout->w_table->items.size();
  if (layout->a_table) summary.a_entries = layout->a_table->items.size();
  if (layout->p_table) summary.p_entries = layout->p_table->items.size();
  return summary;
}

}  // namespace kvmc

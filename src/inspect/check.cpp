// The check's rules: each finding read off the facts of the annotated compile.
#include "inspect/check.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "mml/tokenizer.hpp"
#include "songfile/decoder.hpp"
#include "songfile/events.hpp"
#include "songfile/timeline.hpp"
#include "songfile/words.hpp"
#include "source/reader.hpp"
#include "source/source_line.hpp"

namespace kvmc {

namespace {

using event::HIGHEST_NOTE_CODE;
using event::HIGHEST_QUANTIZE;
using event::HIGHEST_VOLUME;
using event::LENGTH_FORM_TICKS;
constexpr std::int32_t LOWEST_OPERAND = -32768;  // a 16-bit operand, read signed
constexpr std::int32_t HIGHEST_OPERAND = 65535;  // or unsigned

// "a T event", "the end marker": what the player reads a first byte as.
std::string_view reads_as(std::uint8_t first_byte) {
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

// A tie as written, blanks left out: "^8", "^%24", "^4.".
std::string tie_text(const Token& token) {
  std::string text = "^";
  if (token.length_kind == LengthKind::NUMBER) text += std::to_string(token.number_as_read);
  if (token.length_kind == LengthKind::TICKS) text += "%" + std::to_string(token.number_as_read);
  text.append(static_cast<std::size_t>(std::max<std::int16_t>(token.dots, 0)), '.');
  return text;
}

// A note, rest or W event as written, without its length: "c", "c+", "r".
std::string note_name(const Token& token) {
  return words::written_note(static_cast<char>(token.command), token.accidentals);
}

// The character a token that compiles to nothing is told by, or 0 for one
// that does something or is left unsaid: "|" (a bar line), the grave accent
// and the double quote, which writers use as marks.
char silent_character(const Token& token) {
  using enum TokenStatus;
  switch (token.status) {
    case TOKEN_AMPERSAND: return '&';
    case TOKEN_PAIR: return '@';
    case TOKEN_SINGLE: {
      constexpr std::string_view SILENT = "{}()*!";
      return SILENT.find(static_cast<char>(token.command)) != std::string_view::npos
                 ? static_cast<char>(token.command)
                 : '\0';
    }
    case TOKEN_VALUE:
      return token.command == 'K' || token.command == 'P' || token.command == '@'
                 ? words::lower(static_cast<char>(token.command))
                 : '\0';
    default: return '\0';
  }
}

// Warnings are counted by name: each finding under the first finding of its
// name (the two ties share one).
const std::array<std::size_t, FINDING_COUNT>& counted_under() {
  static const std::array<std::size_t, FINDING_COUNT> table = [] {
    std::array<std::size_t, FINDING_COUNT> first{};
    for (std::size_t i = 0; i < FINDING_COUNT; ++i) {
      while (name_of(static_cast<Finding>(first[i])) != name_of(static_cast<Finding>(i))) {
        ++first[i];
      }
    }
    return first;
  }();
  return table;
}

bool is_before(SourcePosition a, SourcePosition b) {
  return a.line != b.line ? a.line < b.line : a.column < b.column;
}

bool before(const Diagnostic& a, const Diagnostic& b) {
  return is_before(a.where, b.where);
}

}  // namespace

WarningFinder::WarningFinder(const AnnotatedSource& annotated, std::span<const std::uint8_t> source,
                             std::size_t expected)
    : annotated_(annotated),
      source_(source),
      // At most WARNINGS_OF_A_NAME of each name, and one "more" for each.
      expected_(std::min(expected, WARNINGS_OF_A_NAME * FINDING_COUNT) + FINDING_COUNT) {
  last_note_.fill(NO_NOTE);
}

void WarningFinder::add_token(std::size_t k, std::span<const std::uint8_t> bytes) {
  const TokenFacts& facts = annotated_.tokens[k];
  bytes_ = bytes;
  switch (facts.token.status) {
    case TokenStatus::TOKEN_NOTE: return note_warnings(facts, k);  // a note is never silent
    case TokenStatus::TOKEN_VALUE: value_warnings(facts); break;
    default: break;
  }
  silent_warning(facts);
}

void WarningFinder::add_skipped(const SkippedLineFacts& line) {
  switch (line.kind) {
    case SkippedLine::CHANNEL: warn(Finding::SKIPPED_CHANNEL, line.where, 1); break;
    case SkippedLine::DEFINITION: warn(Finding::SKIPPED_DEFINITION, line.where, 1); break;
    case SkippedLine::OTHER:
      if (!warn(Finding::SKIPPED_LINE, line.where, 1)) break;
      // "0 c d e": a channel line that lost its "#".
      if (const std::string text = text_of(line.where, 2);
          text.size() == 2 && text[0] >= '0' && text[0] < static_cast<char>('0' + CHANNEL_COUNT) &&
          (text[1] == ' ' || text[1] == '\t')) {
        warnings_.back().fixes.push_back(
            {"write #" + text.substr(0, 1) + ": a channel line begins with #",
             true,
             {{line.where, 0, "#"}}});
      }
      break;
  }
}

namespace {

// Whether text a definition line does not read holds MML: a command letter
// with its number, as in "q3" or "a8", the way a channel line is written.
bool holds_mml(std::string_view text) {
  constexpr std::string_view COMMANDS = "abcdefglopqrtvABCDEFGLOPQRTV";
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (COMMANDS.find(text[i]) != std::string_view::npos &&
        (i == 0 || !std::isalpha(static_cast<unsigned char>(text[i - 1]))) &&
        std::isdigit(static_cast<unsigned char>(text[i + 1])) != 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

// "@1 y0 q3E o4 a8": the entry is made from "@1"; the rest is not read, which
// a writer used to another player may not know.
void WarningFinder::add_definition(const DefinitionFacts& definition) {
  const std::string line = lines().text(definition.where.line);
  const std::size_t behind = definition.where.column - 1 + definition.length;
  const std::size_t rest = std::min(line.find_first_not_of(" \t", behind), line.size());
  if (rest == line.size() || line[rest] == ';') return;
  const SourcePosition where{definition.where.line, rest + 1};
  const std::string written = line.substr(definition.where.column - 1, definition.length);
  if (!warn(Finding::DEFINITION_TEXT, where, line.size() - rest, [&] {
        return std::tuple(written, std::string(1, definition.table),
                          std::to_string(definition.entry));
      })) {
    return;
  }
  warnings_.back().fixes.push_back(
      {"comment the rest of the line out: only " + written + " is read",
       holds_mml(std::string_view(line).substr(rest)),
       {{where, 0, "; "}}});
}

bool WarningFinder::shown(Finding finding) {
  return ++counts_[counted_under()[static_cast<std::size_t>(finding)]] <= WARNINGS_OF_A_NAME;
}

template <class Arguments>
bool WarningFinder::warn(Finding finding, SourcePosition where, std::size_t length,
                         const Arguments& arguments) {
  if (!shown(finding)) return false;
  const auto message = [finding](const auto&... argument) {
    return message_of(finding, {std::string_view(argument)...});
  };
  add(finding, where, length, std::apply(message, arguments()));
  return true;
}

bool WarningFinder::warn(Finding finding, SourcePosition where, std::size_t length) {
  return warn(finding, where, length, [] { return std::tuple(); });
}

bool WarningFinder::kept(Finding finding, SourcePosition where, std::size_t length) {
  if (!shown(finding)) return false;
  add(finding, where, length, {});
  return true;
}

// The warnings are reserved at the first, so a source without any allocates none.
void WarningFinder::add(Finding finding, SourcePosition where, std::size_t length,
                        std::string message) {
  if (warnings_.empty()) warnings_.reserve(expected_);
  warnings_.push_back({Severity::WARNING,
                       finding,
                       where,
                       std::max<std::size_t>(length, 1),
                       std::move(message),
                       {},
                       {}});
}

void WarningFinder::settle_latest() {
  const auto latest = std::prev(warnings_.end());
  std::rotate(std::upper_bound(warnings_.begin(), latest, *latest, before), latest,
              warnings_.end());
}

void WarningFinder::add_more() {
  std::array<std::size_t, FINDING_COUNT> over{};
  std::size_t names = 0;
  for (std::size_t i = 0; i < FINDING_COUNT; ++i) {
    if (counts_[i] > WARNINGS_OF_A_NAME) over[names++] = i;
  }
  std::sort(over.begin(), over.begin() + static_cast<std::ptrdiff_t>(names),
            [](std::size_t a, std::size_t b) {
              return name_of(static_cast<Finding>(a)) < name_of(static_cast<Finding>(b));
            });
  const auto listed = static_cast<std::ptrdiff_t>(warnings_.size());
  for (std::size_t k = 0; k < names; ++k) {
    const std::string_view told = name_of(static_cast<Finding>(over[k]));
    const auto first =
        std::find_if(warnings_.begin(), warnings_.begin() + listed,
                     [told](const Diagnostic& d) { return name_of(d.finding) == told; });
    warnings_.push_back(
        {Severity::WARNING,
         first->finding,
         {},
         1,
         fill_in(MORE_WARNINGS,
                 {words::counted(static_cast<std::int64_t>(counts_[over[k]] - WARNINGS_OF_A_NAME),
                                 fill_in(MORE_WARNING_OF, {told}))}),
         {},
         {}});
  }
}

// One warning per character kind per line.
void WarningFinder::silent_warning(const TokenFacts& facts) {
  const char c = silent_character(facts.token);
  if (c == '\0') return;
  if (facts.where.line != silent_line_) {
    silent_line_ = facts.where.line;
    silent_seen_ = {};
  }
  if (std::exchange(silent_seen_[static_cast<unsigned char>(c)], true)) return;
  warn(Finding::SKIPPED_CHARACTER, facts.where, facts.length,
       [c] { return std::tuple(std::string(1, c)); });
}

// A tie behind a note is told with the ticks the note plays, which the walk
// knows once the compile is over: the warning is kept now and worded then.
void WarningFinder::tie_warning(const TokenFacts& facts, std::size_t k) {
  const std::size_t note = last_note_[facts.channel];
  if (note == NO_NOTE) {
    warn(Finding::TIE_ALONE, facts.where, facts.length,
         [&] { return std::tuple(tie_text(facts.token)); });
    return;
  }
  if (kept(Finding::TIE_DROPPED, facts.where, facts.length)) {
    if (dropped_ties_.empty()) dropped_ties_.reserve(WARNINGS_OF_A_NAME);
    dropped_ties_.push_back({warnings_.size() - 1, k, note});
  }
}

std::uint8_t WarningFinder::first_byte() const {
  return bytes_.front();
}

void WarningFinder::note_warnings(const TokenFacts& facts, std::size_t k) {
  const Token& token = facts.token;
  if (token.command == '^') return tie_warning(facts, k);
  const bool is_note = token.command >= 'A' && token.command <= 'G';
  if (token.command != 'L') last_note_[facts.channel] = k;
  default_length_warning(facts);
  if (is_note && (facts.note_code < 0 || facts.note_code > HIGHEST_NOTE_CODE)) {
    warn(Finding::NOTE_RANGE, facts.where, facts.length, [&] {
      return std::tuple(std::to_string(facts.note_code), words::hex_byte(first_byte()),
                        reads_as(first_byte()));
    });
  } else if (is_note && facts.note_code <= event::W_CODE) {
    warn(Finding::NOTE_AS_REST_OR_W, facts.where, facts.length, [&] {
      return std::tuple(std::to_string(facts.note_code),
                        facts.note_code == event::REST_CODE ? "a rest" : "a W event");
    });
  }
  if (!facts.writes_code()) return;  // a tie: its length is dropped
  const std::int16_t ticks = facts.duration;
  const bool written = token.length_kind != LengthKind::NONE || token.dots != 0;
  if (token.command == 'L') {
    if (ticks == 0) {
      warn(Finding::LENGTH_ZERO_TICKS, facts.where, facts.length,
           [] { return std::tuple("a default length"); });
    }
    return;
  }
  if (ticks >= LENGTH_FORM_TICKS) {
    warn(Finding::LENGTH_WRAPS, facts.where, facts.length, [ticks] {
      return std::tuple(words::counted(ticks, "tick"),
                        words::counted(ticks % LENGTH_FORM_TICKS, "tick"));
    });
  } else if (ticks == 0) {
    warn(Finding::LENGTH_ZERO_TICKS, facts.where, facts.length, [&] {
      return std::tuple(token.command == 'R'   ? "a rest"
                        : token.command == 'W' ? "a W event"
                                               : "a note");
    });
  } else if (ticks < 0 && written) {
    warn(Finding::LENGTH_NEGATIVE, facts.where, facts.length,
         [ticks] { return std::tuple(std::to_string(ticks)); });
  }
}

// The first note, rest or W of a channel without a length of its own, before
// any "l": it plays the length the player starts with, which is the
// player's choice.
void WarningFinder::default_length_warning(const TokenFacts& facts) {
  const Token& token = facts.token;
  bool& set = length_set_[facts.channel];
  if (set) return;
  if (token.command == 'L') {
    set = true;
    return;
  }
  if (token.length_kind != LengthKind::NONE || token.dots != 0) return;
  set = true;
  if (!warn(Finding::NO_DEFAULT_LENGTH, facts.where, facts.length,
            [&] { return std::tuple(note_name(token)); })) {
    return;
  }
  const auto first =
      std::find_if(annotated_.channel_lines.begin(), annotated_.channel_lines.end(),
                   [&](const ChannelLineFacts& line) { return line.channel == facts.channel; });
  if (first == annotated_.channel_lines.end()) return;
  const std::string_view length = words::length_spelling(event::INITIAL_DEFAULT_LENGTH);
  warnings_.back().fixes.push_back(
      {"begin the channel with l" + std::string(length) + ", the quarter the tools count it as",
       false,
       {{{first->line, first->column + first->head_length}, 0, " l" + std::string(length)}}});
}

// The nearest value in 0..highest for a value token's number: a guess at
// what was meant.
Fix WarningFinder::range_fix(const TokenFacts& facts, std::int64_t highest, std::string_view what,
                             std::string_view range) const {
  const std::int64_t nearest = std::clamp<std::int64_t>(facts.token.number_as_read, 0, highest);
  const std::string written = text_of(facts.where, facts.length);
  const std::string fixed = written.substr(0, 1) + std::to_string(nearest);
  return {"write " + fixed + ", the nearest " + std::string(what) + " in " + std::string(range),
          false,
          {{facts.where, facts.length, fixed}}};
}

void WarningFinder::value_warnings(const TokenFacts& facts) {
  const Token& token = facts.token;
  const std::int16_t n = token.number;
  // "volume 21": the number, and what its byte reads as.
  const auto read_as = [&] {
    return std::tuple(std::to_string(n), words::hex_byte(first_byte()), reads_as(first_byte()));
  };
  switch (token.command) {
    case 'V':
      if ((n < 0 || n > HIGHEST_VOLUME) &&
          warn(Finding::VOLUME_RANGE, facts.where, facts.length, read_as) &&
          token.modifier == Modifier::NONE) {
        warnings_.back().fixes.push_back(
            range_fix(facts, HIGHEST_VOLUME, "volume", words::VOLUME_RANGE));
      }
      break;
    case 'Q':
      if ((n < 0 || n > HIGHEST_QUANTIZE) &&
          warn(Finding::QUANTIZE_RANGE, facts.where, facts.length, read_as) &&
          token.modifier == Modifier::NONE) {
        warnings_.back().fixes.push_back(
            range_fix(facts, HIGHEST_QUANTIZE, "quantize", words::QUANTIZE_RANGE));
      }
      break;
    case 'T':
    case 'S':
    case '\\':
      if (token.number_as_read < LOWEST_OPERAND || token.number_as_read > HIGHEST_OPERAND) {
        warn(Finding::OPERAND_RANGE, facts.where, facts.length, [&] {
          return std::tuple(token.command == 'T'   ? "tempo"
                            : token.command == 'S' ? "S"
                                                   : "\\",
                            std::to_string(token.number_as_read), std::to_string(n));
        });
      }
      break;
    default: break;
  }
}

// One warning when the present channels do not all last the same number of ticks,
// at the last line of the shortest.
void WarningFinder::channel_length_warning() {
  const SongSummary& summary = *annotated_.summary;
  if (summary.channels.size() < 2) return;
  const auto [shortest, longest] = std::minmax_element(
      summary.channels.begin(), summary.channels.end(),
      [](const ChannelSummary& a, const ChannelSummary& b) { return a.ticks < b.ticks; });
  if (shortest->ticks == longest->ticks) return;
  std::string list;
  for (const ChannelSummary& channel : summary.channels) {
    if (!list.empty()) list += ", ";
    list +=
        "channel " + std::to_string(channel.channel) + " " + words::counted(channel.ticks, "tick");
  }
  if (warn(Finding::CHANNEL_LENGTHS, {annotated_.channels[shortest->channel].last_line, 1}, 1,
           [&] { return std::tuple(list); })) {
    settle_latest();
  }
}

namespace {

// Where the first NUL byte stands that the compiler reads (none behind a
// Ctrl-Z), as the reader numbers lines and columns.
std::optional<SourcePosition> first_nul(std::span<const std::uint8_t> source) {
  if (source.empty() || std::memchr(source.data(), 0, source.size()) == nullptr)
    return std::nullopt;
  MemorySource input(source);
  SourceReader reader(input);
  SourceLine line;
  while (reader.read_source_line(line)) {
    const char* end = line.text_end - 1;  // the NUL that closes the line
    const char* nul = std::find(line.text_start, end, '\0');
    if (nul != end) return line.position_of(nul);
  }
  return std::nullopt;
}

}  // namespace

// The warnings come out in order of place, those at one place in the order
// they are found: the tokens' and the skipped lines' come in source order as
// the compile meets them, and the three found last are each settled in.
std::vector<Diagnostic> WarningFinder::finish(std::size_t room) && {
  for (const DroppedTie& tie : dropped_ties_) {
    const Token& token = annotated_.tokens[tie.tie].token;
    const TokenFacts& note = annotated_.tokens[tie.note];
    Diagnostic& warning = warnings_[tie.warning];
    warning.message =
        message_of(Finding::TIE_DROPPED, {tie_text(token), note_name(note.token),
                                          words::counted(annotated_.played_ticks(note), "tick")});
    if (Fix fix = tie_fix(tie.tie, tie.note); !fix.edits.empty()) {
      warning.fixes.push_back(std::move(fix));
    }
  }
  if (annotated_.summary) {
    channel_length_warning();
    if (annotated_.summary->channels.empty() && warn(Finding::NO_CHANNELS, {1, 1}, 1)) {
      settle_latest();
    }
  }
  if (const auto nul = first_nul(source_)) {
    if (warn(Finding::NUL_BYTE, *nul, 1)) settle_latest();
  }
  add_more();
  warnings_.reserve(warnings_.size() + room);
  return std::move(warnings_);
}

const SourceLines& WarningFinder::lines() const {
  if (!lines_) lines_.emplace(source_);
  return *lines_;
}

std::string WarningFinder::text_of(SourcePosition where, std::size_t length) const {
  const std::string line = lines().text(where.line);
  return where.column - 1 < line.size() ? line.substr(where.column - 1, length) : std::string();
}

// "c4^8" as "c4.": the note with the length the tie meant, the ties between
// it and this one folded in, when the note has a length of its own and the
// sum has a spelling. The song changes: the note plays what the tie meant.
Fix WarningFinder::tie_fix(std::size_t tie, std::size_t note) const {
  const TokenFacts& noted = annotated_.tokens[note];
  const Token& token = noted.token;
  if (token.length_kind == LengthKind::NONE || noted.duration < 0) return {};
  std::int64_t ticks = noted.duration;
  std::vector<std::size_t> ties;
  for (std::size_t k = note + 1; k <= tie; ++k) {
    const TokenFacts& facts = annotated_.tokens[k];
    if (facts.channel != noted.channel || facts.token.command != '^') continue;
    if (facts.duration < 0) return {};  // a tie without a length of its own
    ticks += facts.duration;
    ties.push_back(k);
  }
  if (ticks <= 0 || ticks >= LENGTH_FORM_TICKS) return {};
  const std::string written = text_of(noted.where, noted.length);
  if (written.size() != noted.length) return {};
  const std::size_t head = note_length_begins(written);
  const std::string length(words::length_spelling(ticks));
  const std::string fixed = written.substr(0, head) + length;
  Fix fix{"write " + fixed + ": " + note_name(token) + " then plays " +
              words::counted(ticks, "tick") + ", as the tie meant",
          true,
          {{{noted.where.line, noted.where.column + head}, noted.length - head, length}}};
  for (const std::size_t k : ties) {
    const TokenFacts& facts = annotated_.tokens[k];
    Edit& last = fix.edits.back();
    // A tie right behind the note or the tie before it, blanks between, is
    // taken away with them.
    const std::size_t last_end = last.where.column + last.length;
    const std::string between =
        facts.where.line == last.where.line && facts.where.column >= last_end
            ? text_of({last.where.line, last_end}, facts.where.column - last_end)
            : std::string("x");
    if (between.find_first_not_of(" \t") == std::string::npos) {
      last.length += between.size() + facts.length;
    } else {
      fix.edits.push_back({facts.where, facts.length, ""});
    }
  }
  return fix;
}

SongSummary summarize(const SongTimeline& timeline, std::span<const DefinitionFacts> definitions) {
  SongSummary summary;
  for (const DefinitionFacts& definition : definitions) {
    ++(definition.table == 'W'   ? summary.w_entries
       : definition.table == 'A' ? summary.a_entries
                                 : summary.p_entries);
  }
  summary.channels.reserve(timeline.channels.size());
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

// The annotated compile: the observer records facts as the compiler hands
// them over; once the compile ends, each channel's code is copied from the
// compiler's own, walked, and each token is placed in the player's time.
#include "inspect/annotated.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "compile/compile.hpp"
#include "inspect/check.hpp"
#include "inspect/explain.hpp"
#include "inspect/fix.hpp"
#include "mml/generator.hpp"
#include "mml/tokenizer.hpp"
#include "songfile/events.hpp"
#include "songfile/format.hpp"
#include "songfile/words.hpp"
#include "source/file_kind.hpp"
#include "support/error.hpp"

namespace kvmc {

namespace {

// The one place the check catches a compile error, to go on behind it: the
// error of `step`, given back or thrown, or nothing when it ran through.
template <class Step>
std::optional<FatalError> caught(const Step& step) {
  try {
    return step();
  } catch (const FatalError& error) {
    return error;
  }
}

// Hears a compile of one line into a scratch channel: the bytes of its
// tokens, and where the one that failed begins.
class ByteCounter final : public CompileObserver {
 public:
  std::size_t bytes = 0;
  std::optional<SourcePosition> failed;

  void channel_line(std::size_t, SourcePosition, std::size_t, GeneratorState) override {}
  void token_compiled(const CompiledToken& compiled) override { bytes += compiled.bytes.size(); }
  void token_failed(SourcePosition where, std::size_t) override { failed = where; }
  void definition(char, std::int16_t, SourcePosition, std::size_t) override {}
  void line_skipped(SkippedLine, SourcePosition) override {}
  void channel_closed(std::size_t, std::size_t) override {}
};

// The bytes of event code `line` writes from `from` on, starting from
// `state`, as if the code area had no end: compiled into a scratch channel
// that is emptied each time it fills, up to the line's end or another error.
std::size_t line_bytes(const SourceLine& line, const char* from, GeneratorState state) {
  auto scratch = new_channel_code();
  scratch->state = state;
  SourceLine rest = line;
  rest.cursor = from;
  std::size_t total = 0;
  for (;;) {
    ByteCounter counter;
    scratch->code.size = 0;
    const auto error = compile_channel_line_observed(*scratch, 0, rest, counter);
    total += counter.bytes;
    if (!error || error->id() != Message::CODE_TOO_LONG || !counter.failed) return total;
    rest.cursor = rest.text_start + (counter.failed->column - 1);  // that token again
  }
}

// How many records the compile of a source makes at most, counted from its
// bytes before the compile, so that each vector is allocated once instead of
// doubling as it fills: each doubling copies what it holds, and on a small
// song the copies are most of the pages the check touches. A channel line or
// an entry takes a line of its own, as the reader cuts lines; the tokenizer
// tells how many tokens a channel line's text can hold. Carriage returns,
// which the reader drops, count as blanks: they only make a count larger.
struct Expected {
  std::size_t lines = 0;
  std::size_t tokens = 0;
  std::size_t channel_lines = 0;
  std::size_t definitions = 0;
};

// More than this many of a kind are not reserved ahead, so a huge source
// reserves nothing absurd: past it a vector grows as it must.
constexpr std::size_t RESERVED_AT_MOST = std::size_t{1} << 16;

Expected expected_records(std::span<const std::uint8_t> source) {
  Expected expected;
  const std::string_view text(reinterpret_cast<const char*>(source.data()), source.size());
  for_each_typed_line(text, [&](std::string_view line) {
    ++expected.lines;
    const std::size_t head = std::min(line.find_first_not_of(" \t\r"), line.size());
    if (line.substr(head).starts_with('#')) {
      ++expected.channel_lines;
      expected.tokens += tokens_at_most(line.substr(head + 1));
    } else if (line.substr(head).starts_with('@')) {
      ++expected.definitions;
    }
  });
  // Every "#" line with a channel digit is recorded, so its count is reserved
  // whole: growing by doubling would hold the old and the new room at once.
  expected.tokens = std::min(expected.tokens, RESERVED_AT_MOST);
  expected.definitions = std::min(expected.definitions, 3 * MAX_TABLE_ENTRIES);
  return expected;
}

// A count or offset kept in 32 bits: a token's length on a line of over
// 4 GiB is shown as 4 GiB.
std::uint32_t clamped(std::size_t value) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(value, UINT32_MAX));
}

// "W", "A", "P": 0, 1, 2.
std::size_t table_index(char table) {
  return table == 'W' ? 0 : table == 'A' ? 1 : 2;
}

class Annotator final : public CompileObserver {
 public:
  Annotator(AnnotatedSource& annotated, std::span<const std::uint8_t> source,
            const Expected& expected, std::size_t errors_kept)
      : annotated_(annotated),
        expected_tokens_(expected.tokens),
        errors_kept_(std::max<std::size_t>(errors_kept, 1)),
        // At most two warnings a token (a note's code and its length), one a
        // skipped line, three more.
        finder_(annotated, source, 2 * expected.tokens + expected.lines + 3) {
    annotated_.tokens.reserve(expected.tokens);
    annotated_.channel_lines.reserve(expected.channel_lines);
    annotated_.definitions.reserve(expected.definitions);
  }

  void channel_line(std::size_t channel, SourcePosition where, std::size_t head_length,
                    GeneratorState state) override {
    annotated_.channel_lines.push_back({
        .line = where.line,
        .column = clamped(where.column),
        .head_length = clamped(std::max<std::size_t>(head_length, 1)),
        .code_from = static_cast<std::uint16_t>(code_end_[channel]),  // within the code area
        .state = state,
        .channel = static_cast<std::uint8_t>(channel),  // 0..3
    });
    ChannelFacts& facts = annotated_.channels[channel];
    if (facts.lines++ == 0) {
      facts.first_line = where.line;
      facts.first = where;
    }
    facts.last_line = where.line;
  }

  // The token's bytes stay in the channel's code, which is copied once when
  // the compile ends. A token that wrote code is its origin in the source map.
  void token_compiled(const CompiledToken& compiled) override {
    const std::size_t code_to = compiled.code_from + compiled.bytes.size();
    if (!compiled.bytes.empty()) {
      std::vector<std::uint32_t>& coded = annotated_.code_tokens[compiled.channel];
      // Each writes a byte at least: a channel's code area bounds them.
      if (coded.capacity() == 0) coded.reserve(std::min(expected_tokens_, CODE_AREA_SIZE));
      coded.push_back(static_cast<std::uint32_t>(annotated_.tokens.size()));
    }
    annotated_.tokens.push_back({
        .token = compiled.token,
        .where = compiled.where,
        .length = clamped(std::max<std::size_t>(compiled.length, 1)),
        // Within a channel's code area: far below 4 GiB.
        .code_from = static_cast<std::uint32_t>(compiled.code_from),
        .code_to = static_cast<std::uint32_t>(code_to),
        .state = compiled.state,
        .note_code = compiled.note_code,
        .duration = compiled.duration,
        .channel = static_cast<std::uint8_t>(compiled.channel),  // 0..3
    });
    code_end_[compiled.channel] = code_to;
    finder_.add_token(annotated_.tokens.size() - 1, compiled.bytes);
  }

  void token_failed(SourcePosition where, std::size_t length) override {
    failed_ = where;
    failed_length_ = std::max<std::size_t>(length, 1);
  }

  void token_failure(const FailedToken& failed) override {
    failed_token_ =
        FailedTokenFacts{failed.token, std::string(failed.text), failed.before, failed.duration};
  }

  // Once a channel's overflow is told, a line that passes its code area
  // again stops quietly: the same as the failed line below, unthrown.
  bool overflow_fails(std::size_t channel) override { return !overflowed_[channel]; }

  // A step that fails is recorded and the compile goes on behind it: a
  // channel line keeps the code of its tokens before the error, and the
  // channel goes back to the state it had before the line.
  void attempt(const CompileStep& step, StepRun run) override {
    // A table that overflowed stays full: each later entry would fail as the
    // first did, told once, so it is not tried (and throws nothing).
    if (step.kind == StepKind::DEFINITION && filled_[table_index(step.table)]) return;
    const GeneratorState state = step.channel != nullptr ? step.channel->state : GeneratorState{};
    const char* const from = step.line != nullptr ? step.line->cursor : nullptr;
    const std::size_t code_before = step.channel != nullptr ? step.channel->code.size : 0;
    failed_.reset();
    failed_token_.reset();
    const std::optional<FatalError> error = caught(run);
    if (!error) return;
    if (step.kind == StepKind::CHANNEL_LINE) {
      step.channel->state = state;
      step.channel->code.size = code_end_[step.number];
    }
    if (!first_of_its_kind(step, error->id())) return;
    if (errors_.size() == errors_kept_) {
      ++annotated_.errors_not_kept;
      return;
    }
    ErrorFacts facts{error->id(), failed_token_, step.number, 0, false, step.table};
    if (error->id() == Message::CODE_TOO_LONG && step.kind == StepKind::CHANNEL_LINE) {
      facts.needs = code_before + line_bytes(*step.line, from, state);
    } else if (step.kind == StepKind::CHANNEL_CLOSE) {
      facts.at_close = true;
      facts.needs = step.channel->code.size + 1;
    }
    std::string_view text = error->message();
    text.remove_suffix(1);  // its newline
    errors_.push_back({Severity::ERROR,
                       Finding::COMPILE_ERROR,
                       error->where(),
                       error_length(error->where()),
                       std::string(text),
                       explain(facts),
                       {}});
    if (step.kind == StepKind::CHANNEL_LINE && failed_token_ && failed_ == error->where()) {
      add_error_fix(*step.line, error->id(), step.number);
    }
  }

  // The fix of the error just told, where it has one: its line, as read.
  void add_error_fix(const SourceLine& line, Message id, std::size_t channel) {
    const FailedTokenFacts& failed = *failed_token_;
    const SourcePosition where = *failed_;
    Diagnostic& error = errors_.back();
    if (id == Message::INVALID_O && failed.token.number_as_read != NO_NUMBER) {
      const std::int64_t nearest = std::clamp<std::int64_t>(
          failed.token.number_as_read, event::LOWEST_OCTAVE, event::HIGHEST_OCTAVE);
      const std::string fixed = failed.text.substr(0, 1) + std::to_string(nearest);
      error.fixes.push_back(
          {"write " + fixed + ", the nearest octave in " + std::string(words::OCTAVE_RANGE),
           false,
           {{where, failed.text.size(), fixed}}});
      return;
    }
    if (id == Message::INVALID_MML && failed.token.error == TokenError::BEGINS_NOTHING &&
        failed.text.size() == 1) {
      return accidental_fix(line, failed.text[0], where);
    }
    if (id == Message::NOT_SUPPORTED && failed.text.starts_with('[')) {
      const std::string_view text(line.text_start,
                                  static_cast<std::size_t>(line.text_end - 1 - line.text_start));
      const std::string_view from = text.substr(where.column - 1);
      const std::optional<WrittenOut> written = written_out(from);
      if (!written) return;
      // What the line writes from the repeat on, written out, as if the
      // channel had room: the rest of the line was skipped behind the error.
      const std::string rest = written->text + std::string(from.substr(written->replaced));
      SourceLine expanded = line;
      expanded.text_start = rest.c_str();
      expanded.text_end = rest.c_str() + rest.size() + 1;
      expanded.cursor = expanded.text_start;
      repeats_.push_back({errors_.size() - 1,
                          channel,
                          line_bytes(expanded, expanded.cursor, failed.before),
                          {where, written->replaced, written->text}});
    }
  }

  // "c4#" as "c#4": an accidental behind the length of the note just before it.
  void accidental_fix(const SourceLine& line, char accidental, SourcePosition where) {
    if (accidental != '#' && accidental != '+' && accidental != '-') return;
    if (annotated_.tokens.empty()) return;
    const TokenFacts& note = annotated_.tokens.back();
    const Token& token = note.token;
    if (note.where.line != where.line || note.where.column + note.length != where.column ||
        token.command < 'A' || token.command > 'G' ||
        (token.length_kind == LengthKind::NONE && token.dots == 0)) {
      return;
    }
    const std::string_view written(line.text_start + (note.where.column - 1), note.length);
    const std::size_t letter_end = note_length_begins(written);
    const std::string fixed = std::string(written.substr(0, letter_end)) + accidental +
                              std::string(written.substr(letter_end));
    errors_.back().fixes.push_back(
        {"write " + fixed + ": the accidental follows the letter",
         true,
         {{{where.line, note.where.column + letter_end}, 0, std::string(1, accidental)},
          {where, 1, ""}}});
  }

  // A repeat written out goes in when the channel has room for it; otherwise
  // the error's note says how much it would need.
  void settle_repeats() {
    for (const PendingRepeat& repeat : repeats_) {
      Diagnostic& error = errors_[repeat.error];
      const std::size_t needs = annotated_.code[repeat.channel].size() + repeat.bytes;
      if (needs <= CODE_AREA_SIZE) {
        error.fixes.push_back(
            {"write the passage out as the repeat plays it", true, {repeat.edit}});
      } else {
        error.note += "; written out, channel " + std::to_string(repeat.channel) + " would need " +
                      words::counted(static_cast<std::int64_t>(needs), "byte") +
                      ", and a channel holds " + std::to_string(CODE_AREA_SIZE);
      }
    }
  }

  void definition(char table, std::int16_t id, SourcePosition where, std::size_t length) override {
    const std::size_t entry = ++entries_[table_index(table)];
    finder_.add_definition(annotated_.definitions.emplace_back(
        DefinitionFacts{table, id, where, std::max<std::size_t>(length, 1), entry}));
  }

  void line_skipped(SkippedLine kind, SourcePosition where) override {
    finder_.add_skipped(annotated_.skipped_lines.emplace_back(SkippedLineFacts{kind, where}));
  }

  void channel_closed(std::size_t channel, std::size_t offset) override {
    annotated_.end_markers[channel] = offset;
  }

  // Each channel's code as the compile left it in `model`.
  void take_code(const SongModel& model) {
    const Score& score = *model.score_list.begin();
    for (std::size_t n = 0; n < CHANNEL_COUNT; ++n) {
      if (score.channels[n]) {
        const std::span<const std::uint8_t> code = score.channels[n]->event_code();
        annotated_.code[n].assign(code.begin(), code.end());
      }
    }
  }

  // The extent of the token an error stands at: the failed token's, else 1.
  std::size_t error_length(SourcePosition where) const {
    return failed_ && *failed_ == where ? failed_length_ : 1;
  }
  std::vector<Diagnostic>& errors() { return errors_; }
  WarningFinder& finder() { return finder_; }

 private:
  AnnotatedSource& annotated_;
  std::array<std::size_t, 3> entries_{};               // W, A, P
  std::array<std::size_t, CHANNEL_COUNT> code_end_{};  // behind its latest token compiled
  std::size_t expected_tokens_;                        // at most, in the source
  std::size_t errors_kept_;                            // whole; the rest are counted
  WarningFinder finder_;
  std::optional<SourcePosition> failed_;
  std::size_t failed_length_ = 1;
  std::optional<FailedTokenFacts> failed_token_;
  std::vector<Diagnostic> errors_;  // in the order the compile found them
  std::array<bool, CHANNEL_COUNT> overflowed_{};
  std::array<bool, 3> filled_{};  // W, A, P
  // A repeat's error, with the bytes its passage written out would take.
  struct PendingRepeat {
    std::size_t error = 0;  // in errors_
    std::size_t channel = 0;
    std::size_t bytes = 0;
    // Read in settle_repeats, through the loop's reference, which cppcheck misses.
    // cppcheck-suppress unusedStructMember
    Edit edit;
  };
  std::vector<PendingRepeat> repeats_;

  // "Channel code too long" once per channel, "Too many definitions" once per table.
  bool first_of_its_kind(const CompileStep& step, Message id) {
    bool* seen = nullptr;
    if (id == Message::CODE_TOO_LONG) seen = &overflowed_[step.number];
    if (id == Message::TOO_MANY_DEFINITIONS) seen = &filled_[table_index(step.table)];
    if (seen == nullptr) return true;
    return !std::exchange(*seen, true);
  }
};

// `vector` emptied, its room kept.
template <class Item>
std::vector<Item> emptied(std::vector<Item>& vector) {
  vector.clear();
  return std::move(vector);
}

// A new value with the buffers of `recycled`, emptied; its walk is lent
// later, to the walk.
AnnotatedSource with_room_of(AnnotatedSource& recycled) {
  AnnotatedSource annotated;
  annotated.tokens = emptied(recycled.tokens);
  annotated.channel_lines = emptied(recycled.channel_lines);
  annotated.definitions = emptied(recycled.definitions);
  annotated.skipped_lines = emptied(recycled.skipped_lines);
  for (std::size_t n = 0; n < CHANNEL_COUNT; ++n) {
    annotated.code[n] = emptied(recycled.code[n]);
    annotated.code_tokens[n] = emptied(recycled.code_tokens[n]);
  }
  return annotated;
}

bool before(SourcePosition a, SourcePosition b) {
  return a.line != b.line ? a.line < b.line : a.column < b.column;
}

template <class Item>
SourcePosition where_of(const Item& item) {
  return item.where;
}
SourcePosition where_of(const ChannelLineFacts& line) {
  return line.where();
}

// The last of `items` whose place is not behind `at`.
template <class Item>
const Item* last_at_or_before(const std::vector<Item>& items, SourcePosition at) {
  const auto after = std::upper_bound(
      items.begin(), items.end(), at,
      [](SourcePosition p, const Item& item) { return before(p, where_of(item)); });
  return after == items.begin() ? nullptr : &*std::prev(after);
}

}  // namespace

const TokenFacts* AnnotatedSource::token_at(SourcePosition where) const {
  const TokenFacts* token = last_at_or_before(tokens, where);
  if (token == nullptr || token->where.line != where.line) return nullptr;
  return where.column < token->where.column + token->length ? token : nullptr;
}

const TokenFacts* AnnotatedSource::token_at_or_before(SourcePosition where) const {
  const TokenFacts* token = last_at_or_before(tokens, where);
  return token != nullptr && token->where.line == where.line ? token : nullptr;
}

const ChannelLineFacts* AnnotatedSource::channel_line_at(std::size_t line) const {
  const ChannelLineFacts* facts = last_at_or_before(channel_lines, {line, SIZE_MAX});
  return facts != nullptr && facts->line == line ? facts : nullptr;
}

const DefinitionFacts* AnnotatedSource::definition_at(std::size_t line) const {
  const DefinitionFacts* facts = last_at_or_before(definitions, {line, SIZE_MAX});
  return facts != nullptr && facts->where.line == line ? facts : nullptr;
}

const ChannelTimeline* AnnotatedSource::timeline_of(std::size_t n) const {
  for (const ChannelTimeline& channel : timeline.channels) {
    if (channel.channel == n) return &channel;
  }
  return nullptr;
}

std::span<const std::uint8_t> AnnotatedSource::bytes_of(const TokenFacts& token) const {
  return std::span(code.at(token.channel))
      .subspan(token.code_from, token.code_to - token.code_from);
}

std::span<const TimedEvent> AnnotatedSource::events_of(const TokenFacts& token) const {
  const ChannelTimeline* channel = timeline_of(token.channel);
  if (channel == nullptr) return {};
  const std::span<const TimedEvent> played = channel->played_events();
  const auto by_offset = [](const TimedEvent& event, std::size_t offset) {
    return event.event.offset < offset;
  };
  const auto from = std::lower_bound(played.begin(), played.end(), token.code_from, by_offset);
  const auto to = std::lower_bound(from, played.end(), token.code_to, by_offset);
  return {from, to};
}

std::int64_t AnnotatedSource::played_ticks(const TokenFacts& token) const {
  std::int64_t ticks = 0;
  for (const TimedEvent& event : events_of(token)) ticks += event.ticks;
  return ticks;
}

PlayerPlace AnnotatedSource::place_of(std::size_t n, std::size_t offset) const {
  const ChannelTimeline* channel = timeline_of(n);
  if (channel == nullptr) return {};
  // The events lie back to back over the whole code: only a byte behind it
  // is held by none, and stands where the walk ends.
  const TimedEvent* found = channel->event_at(offset);
  if (found == nullptr) return {channel->end_tick, channel->played == channel->events.size()};
  return {found->tick, static_cast<std::size_t>(found - channel->events.data()) < channel->played};
}

namespace {

CodeOrigin token_origin(const TokenFacts& token) {
  return {token.code_from, token.code_to, token.where};
}

// A channel's closing end marker comes from the channel's last line.
std::optional<CodeOrigin> end_marker_origin(const AnnotatedSource& annotated, std::size_t n) {
  const std::optional<std::size_t> offset = annotated.end_markers.at(n);
  if (!offset) return std::nullopt;
  return CodeOrigin{*offset, *offset + 1, {annotated.channels[n].last_line, 1}};
}

// The item that wrote byte `offset` of the code, among `items` in code order,
// each read as an origin by `origin`: the last that begins at or before it,
// if it reaches it.
template <class Item, class Origin>
const Item* item_holding(std::span<const Item> items, std::size_t offset, const Origin& origin) {
  const auto found = std::upper_bound(
      items.begin(), items.end(), offset,
      [&](std::size_t at, const Item& item) { return at < origin(item).code_from; });
  if (found == items.begin()) return nullptr;
  const Item& holder = *std::prev(found);
  return offset < origin(holder).code_to ? &holder : nullptr;
}

// Where byte `offset` of the code came from, among `items` as above.
template <class Item, class Origin>
std::optional<SourcePosition> origin_holding(std::span<const Item> items, std::size_t offset,
                                             const Origin& origin) {
  const Item* holder = item_holding(items, offset, origin);
  if (holder == nullptr) return std::nullopt;
  return origin(*holder).where;
}

}  // namespace

std::optional<SourcePosition> AnnotatedSource::origin_of(std::size_t n, std::size_t offset) const {
  const std::optional<CodeOrigin> end = end_marker_origin(*this, n);
  if (end && end->code_from == offset) return end->where;
  return origin_holding(std::span(code_tokens[n]), offset,
                        [&](std::uint32_t k) { return token_origin(tokens[k]); });
}

const TokenFacts* AnnotatedSource::token_holding(std::size_t n, std::size_t offset) const {
  const std::uint32_t* k = item_holding(std::span(code_tokens.at(n)), offset,
                                        [&](std::uint32_t t) { return token_origin(tokens[t]); });
  return k == nullptr ? nullptr : &tokens[*k];
}

std::vector<const TokenFacts*> AnnotatedSource::tokens_holding(
    std::size_t n, std::span<const std::size_t> offsets) const {
  const std::span<const std::uint32_t> items(code_tokens.at(n));
  const auto origin = [&](std::uint32_t t) { return token_origin(tokens[t]); };
  std::vector<const TokenFacts*> found;
  found.reserve(offsets.size());
  std::size_t after = 0;  // the items that begin at or before the last offset
  std::size_t last = 0;
  for (const std::size_t offset : offsets) {
    if (offset < last) after = 0;  // not ascending: from the start again
    last = offset;
    while (after < items.size() && origin(items[after]).code_from <= offset) ++after;
    // The last of those is the one that may hold it.
    const std::uint32_t* k =
        after == 0 ? nullptr : item_holding(items.subspan(after - 1, 1), offset, origin);
    found.push_back(k == nullptr ? nullptr : &tokens[*k]);
  }
  return found;
}

SourceMap AnnotatedSource::source_map() const {
  SourceMap map;
  for (std::size_t n = 0; n < CHANNEL_COUNT; ++n) {
    const std::optional<CodeOrigin> end = end_marker_origin(*this, n);
    map[n].reserve(code_tokens[n].size() + (end ? 1 : 0));
    for (const std::uint32_t k : code_tokens[n]) map[n].push_back(token_origin(tokens[k]));
    if (end) map[n].push_back(*end);
  }
  return map;
}

std::optional<SourcePosition> origin_of(const SourceMap& map, std::size_t channel,
                                        std::size_t offset) {
  return origin_holding(std::span(map.at(channel)), offset,
                        [](const CodeOrigin& origin) { return origin; });
}

namespace {

// The error that names a file the compiler refuses as a source.
Finding not_a_source(FileKind kind) {
  switch (kind) {
    case FileKind::MIDI_FILE: return Finding::MIDI_FILE;
    case FileKind::WAV_FILE: return Finding::WAV_FILE;
    default: return Finding::SONG_FILE;
  }
}

// Compiles `source` into `annotated`, empty but for the room it may have;
// the walk takes its channels' room from `walked`, the channels of a walk
// before.
void annotate_into(AnnotatedSource& annotated, std::span<const std::uint8_t> source,
                   std::vector<ChannelTimeline> walked, std::size_t errors_kept) {
  // Read as MML, a song, MIDI or WAV file is all skipped lines: an empty song. kvmc refuses it.
  if (const FileKind kind = kind_by_opening(source); refused_as_source(kind)) {
    const Finding finding = not_a_source(kind);
    annotated.diagnostics.push_back(
        {Severity::ERROR, finding, {}, 1, message_of(finding, {}), {}, {}});
    return;
  }
  // Room lent is taken as it is: counting the records would cost more than
  // the rare growth of a song that outgrows the version before.
  const bool lent = annotated.tokens.capacity() != 0;
  Annotator annotator(annotated, source, lent ? Expected{} : expected_records(source), errors_kept);
  MemorySource input(source);
  const SongModel model = compile_source(input, &annotator);
  annotator.take_code(model);
  annotator.settle_repeats();
  const bool compiled = annotator.errors().empty();
  if (compiled) {
    MemorySink sink;
    write_song_file(model, sink);
    annotated.song = sink.take();
  }
  std::array<std::optional<std::span<const std::uint8_t>>, CHANNEL_COUNT> channels;
  const Score& score = *model.score_list.begin();
  for (std::size_t n = 0; n < CHANNEL_COUNT; ++n) {
    if (score.channels[n]) channels[n] = annotated.code[n];
  }
  annotated.timeline = walk_channels(channels, std::move(walked));
  if (compiled) annotated.summary = summarize(annotated.timeline, annotated.definitions);
  std::vector<Diagnostic>& errors = annotator.errors();
  annotated.diagnostics = std::move(annotator.finder()).finish(errors.size());
  std::move(errors.begin(), errors.end(), std::back_inserter(annotated.diagnostics));
}

}  // namespace

AnnotatedSource annotate_source(std::span<const std::uint8_t> source, std::size_t errors_kept) {
  AnnotatedSource annotated;
  annotate_into(annotated, source, {}, errors_kept);
  return annotated;
}

AnnotatedSource annotate_source(std::span<const std::uint8_t> source, AnnotatedSource recycled,
                                std::size_t errors_kept) {
  AnnotatedSource annotated = with_room_of(recycled);
  annotate_into(annotated, source, std::move(recycled.timeline.channels), errors_kept);
  return annotated;
}

}  // namespace kvmc

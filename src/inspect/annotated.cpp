// The annotated compile: the observer records facts as the compiler hands
// them over and keeps a copy of each channel's code; once the compile ends,
// the code is walked and each token is placed in the player's time.
#include "inspect/annotated.hpp"

#include <algorithm>

#include "compile/compile.hpp"
#include "inspect/check.hpp"
#include "songfile/format.hpp"
#include "support/error.hpp"

namespace kvmc {

namespace {

class Annotator final : public CompileObserver {
 public:
  explicit Annotator(AnnotatedSource& annotated) : annotated_(annotated) {}

  void channel_line(std::size_t channel, SourcePosition where, std::size_t head_length,
                    GeneratorState state) override {
    annotated_.channel_lines.push_back(
        {channel, where, std::max<std::size_t>(head_length, 1), state, 0, true});
    line_code_from_.push_back(annotated_.code[channel].size());
    ChannelFacts& facts = annotated_.channels[channel];
    if (facts.lines++ == 0) {
      facts.first_line = where.line;
      facts.first = where;
    }
    facts.last_line = where.line;
    present_[channel] = true;
  }

  void token_compiled(const CompiledToken& compiled) override {
    std::vector<std::uint8_t>& code = annotated_.code[compiled.channel];
    code.insert(code.end(), compiled.bytes.begin(), compiled.bytes.end());
    TokenFacts facts;
    facts.token = compiled.token;
    facts.channel = compiled.channel;
    facts.where = compiled.where;
    facts.length = std::max<std::size_t>(compiled.length, 1);
    facts.code_from = compiled.code_from;
    facts.code_to = compiled.code_from + compiled.bytes.size();
    facts.state = compiled.state;
    facts.note_code = compiled.note_code;
    facts.duration = compiled.duration;
    annotated_.tokens.push_back(facts);
    if (!compiled.bytes.empty()) {
      annotated_.source_map[compiled.channel].push_back(
          {facts.code_from, facts.code_to, compiled.where});
    }
  }

  void token_failed(SourcePosition where, std::size_t length) override {
    failed_ = where;
    failed_length_ = std::max<std::size_t>(length, 1);
  }

  void definition(char table, std::int16_t id, SourcePosition where, std::size_t length) override {
    const std::size_t entry = ++entries_[table == 'W' ? 0 : table == 'A' ? 1 : 2];
    annotated_.definitions.push_back({table, id, where, std::max<std::size_t>(length, 1), entry});
  }

  void line_skipped(SkippedLine kind, SourcePosition where) override {
    annotated_.skipped_lines.push_back({kind, where});
  }

  void channel_closed(std::size_t channel, std::size_t offset) override {
    annotated_.code[channel].push_back(event::END_MARKER);
    annotated_.source_map[channel].push_back(
        {offset, offset + 1, {annotated_.channels[channel].last_line, 1}});
  }

  // The extent of the token an error stands at: the failed token's, else 1.
  std::size_t error_length(SourcePosition where) const {
    return failed_ && *failed_ == where ? failed_length_ : 1;
  }
  const std::array<bool, CHANNEL_COUNT>& present() const { return present_; }
  const std::vector<std::size_t>& line_code_from() const { return line_code_from_; }

 private:
  AnnotatedSource& annotated_;
  std::array<std::size_t, 3> entries_{};  // W, A, P
  std::array<bool, CHANNEL_COUNT> present_{};
  std::vector<std::size_t> line_code_from_;  // per channel line, its channel's code so far
  std::optional<SourcePosition> failed_;
  std::size_t failed_length_ = 1;
};

bool before(SourcePosition a, SourcePosition b) {
  return a.line != b.line ? a.line < b.line : a.column < b.column;
}

// The last of `items` whose `where` is not behind `at`.
template <class Item>
const Item* last_at_or_before(const std::vector<Item>& items, SourcePosition at) {
  const auto after =
      std::upper_bound(items.begin(), items.end(), at,
                       [](SourcePosition p, const Item& item) { return before(p, item.where); });
  return after == items.begin() ? nullptr : &*std::prev(after);
}

// Walks each channel's events alongside its tokens and lines, which come in
// code order: when the player reaches byte `offset` (the tick of the event
// that holds it, or of the code's end), whether it does at all, and the
// ticks of the played events that begin in [offset, to).
class TimePlacer {
 public:
  explicit TimePlacer(const AnnotatedSource& annotated) {
    for (std::size_t n = 0; n < CHANNEL_COUNT; ++n) timelines_[n] = annotated.timeline_of(n);
  }

  struct Place {
    std::int64_t tick = 0;
    bool played = true;
    std::int64_t ticks = 0;
  };

  Place place(std::size_t channel, std::size_t offset, std::size_t to) {
    const ChannelTimeline* timeline = timelines_.at(channel);
    if (timeline == nullptr) return {};
    const std::vector<TimedEvent>& events = timeline->events;
    std::size_t& k = cursors_[channel];
    while (k < events.size() && events[k].event.offset + events[k].event.size <= offset) ++k;
    if (k == events.size()) {
      return {timeline->end_tick, timeline->played == events.size(), 0};
    }
    Place place{events[k].tick, k < timeline->played, 0};
    for (std::size_t i = events[k].event.offset < offset ? k + 1 : k;
         i < timeline->played && events[i].event.offset < to; ++i) {
      place.ticks += events[i].ticks;
    }
    return place;
  }

 private:
  std::array<const ChannelTimeline*, CHANNEL_COUNT> timelines_{};
  std::array<std::size_t, CHANNEL_COUNT> cursors_{};
};

void place_in_time(AnnotatedSource& annotated, const std::vector<std::size_t>& line_code_from) {
  TimePlacer placer(annotated);
  // Lines and tokens in source order: a line's start comes before its tokens.
  std::size_t next_line = 0;
  for (TokenFacts& token : annotated.tokens) {
    while (next_line < annotated.channel_lines.size() &&
           !before(token.where, annotated.channel_lines[next_line].where)) {
      ChannelLineFacts& line = annotated.channel_lines[next_line];
      const TimePlacer::Place at =
          placer.place(line.channel, line_code_from[next_line], line_code_from[next_line]);
      line.tick = at.tick;
      line.played = at.played;
      ++next_line;
    }
    const TimePlacer::Place at = placer.place(token.channel, token.code_from, token.code_to);
    token.tick = at.tick;
    token.played = at.played;
    token.ticks = at.ticks;
  }
  for (; next_line < annotated.channel_lines.size(); ++next_line) {
    ChannelLineFacts& line = annotated.channel_lines[next_line];
    const TimePlacer::Place at =
        placer.place(line.channel, line_code_from[next_line], line_code_from[next_line]);
    line.tick = at.tick;
    line.played = at.played;
  }
}

}  // namespace

const TokenFacts* AnnotatedSource::token_at(SourcePosition where) const {
  const TokenFacts* token = last_at_or_before(tokens, where);
  if (token == nullptr || token->where.line != where.line) return nullptr;
  return where.column < token->where.column + token->length ? token : nullptr;
}

const ChannelLineFacts* AnnotatedSource::channel_line_at(std::size_t line) const {
  const ChannelLineFacts* facts = last_at_or_before(channel_lines, {line, SIZE_MAX});
  return facts != nullptr && facts->where.line == line ? facts : nullptr;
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

std::vector<const TimedEvent*> AnnotatedSource::events_of(const TokenFacts& token) const {
  std::vector<const TimedEvent*> events;
  const ChannelTimeline* channel = timeline_of(token.channel);
  if (channel == nullptr) return events;
  const std::span<const TimedEvent> played = channel->played_events();
  auto timed = std::lower_bound(
      played.begin(), played.end(), token.code_from,
      [](const TimedEvent& event, std::size_t offset) { return event.event.offset < offset; });
  for (; timed != played.end() && timed->event.offset < token.code_to; ++timed) {
    events.push_back(&*timed);
  }
  return events;
}

std::optional<SourcePosition> AnnotatedSource::origin_of(std::size_t n, std::size_t offset) const {
  return kvmc::origin_of(source_map, n, offset);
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

AnnotatedSource annotate_source(std::span<const std::uint8_t> source) {
  AnnotatedSource annotated;
  // Read as MML, a song file is all skipped lines: an empty song. kvmc refuses it.
  if (begins_like_song_file(source)) {
    annotated.diagnostics.push_back(
        {Severity::ERROR, Finding::SONG_FILE, {}, 1, message_of(Finding::SONG_FILE, {})});
    return annotated;
  }
  Annotator annotator(annotated);
  std::optional<Diagnostic> error;
  try {
    MemorySource input(source);
    const SongModel model = compile_source(input, &annotator);
    MemorySink sink;
    write_song_file(model, sink);
    annotated.song = sink.take();
  } catch (const FatalError& failure) {
    std::string_view text = failure.message();
    text.remove_suffix(1);  // its newline
    error = Diagnostic{Severity::ERROR, Finding::COMPILE_ERROR, failure.where(),
                       annotator.error_length(failure.where()), std::string(text)};
  }
  std::array<std::optional<std::span<const std::uint8_t>>, CHANNEL_COUNT> channels;
  for (std::size_t n = 0; n < CHANNEL_COUNT; ++n) {
    if (annotator.present()[n]) channels[n] = annotated.code[n];
  }
  annotated.timeline = walk_channels(channels);
  place_in_time(annotated, annotator.line_code_from());
  if (!error) {
    annotated.summary = summarize(annotated.timeline, annotated.definitions);
  }
  annotated.diagnostics = find_warnings(annotated, source);
  if (error) annotated.diagnostics.push_back(std::move(*error));
  return annotated;
}

}  // namespace kvmc

// The observer that builds a SongIndex. Time is counted as the player counts
// it: a length of 4096 ticks or more keeps its low 12 bits, and an event
// without length bytes lasts the channel's default length.
#include "lsp/song_index.hpp"

#include <algorithm>

#include "compile/compile.hpp"
#include "songfile/events.hpp"
#include "source/song_model.hpp"
#include "support/error.hpp"

namespace kvmc::lsp {

namespace {

// Attaches an observer to a compile and turns its callbacks into vectors that are later searched
// by source position. channel_line picks the current channel and token_compiled then advances that
// channel's tick, octave and default length, so a line must be announced before its tokens. State
// is kept per channel, which lets a channel resume where its earlier line left off. index_song
// returns what was gathered even when the compile stops at an error.
constexpr std::int64_t LENGTH_FORM_TICKS = 4096;  // a length form holds 12 bits

struct ChannelState {
  std::int64_t tick = 0;
  std::int16_t octave = INITIAL_OCTAVE;
  std::int16_t default_length = INITIAL_DEFAULT_LENGTH;
};

class Indexer final : public CompileObserver {
 public:
  explicit Indexer(SongIndex& index) : index_(index) {}

  void channel_line(std::size_t channel, SourcePosition where) override {
    channel_ = channel;
    const ChannelState& state = states_[channel];
    // Records the state before the line's own tokens: tick 0 for a channel's first line, later the
    // sum of the ticks already spent on that channel.
    index_.channel_lines.push_back(
        {channel, where, state.tick, state.octave, state.default_length});
    ChannelFacts& facts = index_.channels[channel];
    if (facts.lines++ == 0) {
      facts.first_line = where.line;
      facts.first = where;
    }
    facts.last_line = where.line;
  }

  void token_compiled(const CompiledToken& compiled) override {
    ChannelState& state = states_[channel_];
    const auto code = compiled.code.begin();
    TokenFacts facts{
        .token = compiled.token,
        .where = compiled.where,
        .length = std::max<std::size_t>(compiled.length, 1),
        .channel = channel_,
        .bytes = {code + static_cast<std::ptrdiff_t>(compiled.code_from),
                  code + static_cast<std::ptrdiff_t>(compiled.code_to)},
        .note_code = compiled.note_code,
        .duration = compiled.duration,
        .tick = state.tick,
        .default_length = state.default_length,
    };
    const Token& token = compiled.token;
    if (token.status == TokenStatus::TOKEN_NOTE) {
      if (token.command == 'L') {
        // L sets the length for later tokens; its own facts keep the old one, copied above, and it
        // takes no time.
        state.default_length = compiled.duration;
      } else if (!facts.bytes.empty()) {  // a note, rest or W event; a tie makes none
        // A negative duration takes the default length; 4100 ticks wrap to 4, and 4096 to 0.
        facts.ticks =
            compiled.duration < 0 ? state.default_length : compiled.duration % LENGTH_FORM_TICKS;
      }
    } else if (token.status == TokenStatus::TOKEN_VALUE && token.command == 'O') {
      state.octave = token.number;
    } else if (token.status == TokenStatus::TOKEN_SINGLE && token.command == '<') {
      --state.octave;
    } else if (token.status == TokenStatus::TOKEN_SINGLE && token.command == '>') {
      ++state.octave;
    }
    // The token's own start was copied before this step, while the octave is taken after any
    // change: a ">" met at octave 4 is recorded with octave 5.
    state.tick += facts.ticks;
    facts.octave = state.octave;
    index_.tokens.push_back(std::move(facts));
  }

  void definition(char table, std::int16_t id, SourcePosition where) override {
    // Counts entries, not ids, so an id defined twice gets two entry numbers.
    const std::size_t entry = ++entries_[table == 'W' ? 0 : table == 'A' ? 1 : 2];
    index_.definitions.push_back({table, id, where, entry});
  }

  void line_skipped(SkippedLine, SourcePosition) override {}
  void channel_closed(std::size_t, std::size_t) override {}

 private:
  SongIndex& index_;
  std::array<ChannelState, CHANNEL_COUNT> states_{};
  std::array<std::size_t, 3> entries_{};  // W, A, P
  std::size_t channel_ = 0;
};

bool before(SourcePosition a, SourcePosition b) {
  return a.line != b.line ? a.line < b.line : a.column < b.column;
}

// The last of `items` whose `where` is not behind `at`.
template <class Item>
const Item* last_at_or_before(const std::vector<Item>& items, SourcePosition at) {
  // Finds the first item strictly behind `at`, so the one before it is the answer; this needs the
  // items in source order.
  const auto after =
      std::upper_bound(items.begin(), items.end(), at,
                       [](SourcePosition p, const Item& item) { return before(p, item.where); });
  return after == items.begin() ? nullptr : &*std::prev(after);
}

}  // namespace

const TokenFacts* SongIndex::token_at(SourcePosition where) const {
  const TokenFacts* token = last_at_or_before(tokens, where);
  if (token == nullptr || token->where.line != where.line) return nullptr;
  // The end is exclusive: a token at column 5 with length 3 covers columns 5 to 7, and column 8
  // gives nothing.
  return where.column < token->where.column + token->length ? token : nullptr;
}

const ChannelLineFacts* SongIndex::channel_line_at(std::size_t line) const {
  // SIZE_MAX puts the probe behind every column of the line, so the search lands on its last entry
  // or on an earlier line, which the check below rejects.
  const ChannelLineFacts* facts = last_at_or_before(channel_lines, {line, SIZE_MAX});
  return facts != nullptr && facts->where.line == line ? facts : nullptr;
}

const DefinitionFacts* SongIndex::definition_at(std::size_t line) const {
  const DefinitionFacts* facts = last_at_or_before(definitions, {line, SIZE_MAX});
  return facts != nullptr && facts->where.line == line ? facts : nullptr;
}

SongIndex index_song(std::span<const std::uint8_t> source) {
  SongIndex index;
  Indexer indexer(index);
  try {
    MemorySource input(source);
    compile_source(input, &indexer);
  } catch (const FatalError&) {
    // What came before the error is indexed; the diagnostics tell the error.
  }
  return index;
}

}  // namespace kvmc::lsp

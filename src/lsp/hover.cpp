// Hover texts, one sentence form per kind of token, each read off the
// annotated compile: the generator's state, the bytes, the player's ticks.
// Bars and beats follow the meter the editor gave, 4/4 unless it gave one.
#include "lsp/hover.hpp"

#include "lsp/command_words.hpp"
#include "songfile/events.hpp"
#include "songfile/timeline.hpp"
#include "songfile/words.hpp"

namespace kvmc::lsp {

namespace {

// Carries the two choices that hold for a whole hover, the text form and the meter, so the
// functions below build one sentence for both forms. It keeps its own copy of the meter.
class Writer {
 public:
  Writer(bool markdown, const Meter& meter) : markdown_(markdown), meter_(meter) {}

  // `text` as code: in backticks for Markdown, with enough of them to hold
  // the backticks inside.
  std::string code(std::string_view text) const {
    if (!markdown_) return std::string(text);
    if (text.find('`') == std::string_view::npos) return "`" + std::string(text) + "`";
    return "`` " + std::string(text) + " ``";
  }
  // Markdown joins lines parted by a single line break into one paragraph, so it needs an empty
  // line between them; plain text does not.
  const char* paragraph_break() const { return markdown_ ? "\n\n" : "\n"; }
  // "tick 396 = bar 3, beat 1 + 12 ticks"
  std::string time_of(std::int64_t tick) const {
    return "tick " + std::to_string(tick) + " = " + bar_and_beat(tick, meter_);
  }

 private:
  bool markdown_;
  Meter meter_;
};

std::string ticks_of(std::int64_t ticks) {
  return words::counted(ticks, "tick");
}

// "24 ticks", "the default length, 48 ticks", "4100 ticks, played as 4":
// what was written, and what the player makes of it where they differ.
std::string length_of(const TokenFacts& facts, const AnnotatedSource& annotated) {
  // A negative duration means that no length was written. The player's ticks count only for a
  // token it reaches: for one it never plays, an absent length is told from the generator's
  // default and a written one stands alone.
  const bool played = annotated.place_of(facts).played;
  const std::int64_t ticks = annotated.played_ticks(facts);
  if (facts.duration < 0) {
    return "the default length, " + ticks_of(played ? ticks : facts.state.default_length);
  }
  if (played && ticks != facts.duration) {
    return ticks_of(facts.duration) + ", played as " + ticks_of(ticks);
  }
  return ticks_of(facts.duration);
}

// The letter decides which facts are told: 'R' and 'W' have a length but no octave or code, 'L'
// and '^' only their own ticks, and any other letter is told as a pitched note.
std::string what_note(const TokenFacts& facts, const AnnotatedSource& annotated) {
  const Token& token = facts.token;
  const auto letter = static_cast<char>(token.command);
  switch (letter) {
    case 'R':
    case 'W': return note_words(letter, token.accidentals) + ", " + length_of(facts, annotated);
    case 'L': return default_length_words(ticks_of(facts.duration));
    case '^': return facts.duration < 0 ? tie_words() : tie_words(ticks_of(facts.duration));
    default:
      return note_words(letter, token.accidentals) + ", octave " +
             std::to_string(facts.state.octave) + " (code " + std::to_string(facts.note_code) +
             "), " + length_of(facts, annotated);
  }
}

std::string what_token(const TokenFacts& facts, const AnnotatedSource& annotated) {
  switch (facts.token.status) {
    case TokenStatus::TOKEN_NOTE: return what_note(facts, annotated);
    case TokenStatus::TOKEN_VALUE:
      return value_words(static_cast<char>(facts.token.command),
                         std::to_string(facts.token.number));
    case TokenStatus::TOKEN_SINGLE: {
      const auto mark = static_cast<char>(facts.token.command);
      std::string words = step_words(mark);
      // The octave comes from the state recorded with the token: with octave 5 there, the words
      // end in ", to 5".
      if (mark == '<' || mark == '>') words += ", to " + std::to_string(facts.state.octave);
      return words;
    }
    default: return std::string(COMPILES_TO_NOTHING);
  }
}

// "channel 0, tick 396 = ...", or that the player never gets there.
std::string when(std::size_t channel, std::int64_t tick, bool played, const Writer& writer) {
  const std::string name = "channel " + std::to_string(channel);
  // `tick` is left out when the token is not played.
  return played ? name + ", " + writer.time_of(tick) : name + ", not played: behind its end marker";
}

// The `length` bytes from `where` as written.
std::string written(const TypedLines& lines, SourcePosition where, std::size_t length) {
  // Columns count from 1 and substr from 0, so column 5 starts at index 4. Column 0 would wrap
  // round to a huge index and make substr throw; a `length` past the line's end is cut there.
  return lines.text_of(where.line).substr(where.column - 1, length);
}

// Two paragraphs: the token as written with its meaning and bytes, then its channel and time. The
// returned position and length are the token's own, from which the server makes the range it
// sends.
Hover token_hover(const AnnotatedSource& annotated, const TokenFacts& facts,
                  const TypedLines& lines, const Writer& writer) {
  const auto bytes = annotated.bytes_of(facts);
  std::string text =
      writer.code(written(lines, facts.where, facts.length)) + ": " + what_token(facts, annotated);
  text += bytes.empty() ? "; no bytes" : "; bytes " + writer.code(words::hex_bytes(bytes));
  text += writer.paragraph_break();
  const PlayerPlace place = annotated.place_of(facts);
  text += when(facts.channel, place.tick, place.played, writer);
  return {text, facts.where, facts.length};
}

// Covers only the line's head, `head_length` bytes, not the tokens behind it.
Hover channel_line_hover(const AnnotatedSource& annotated, const ChannelLineFacts& facts,
                         const TypedLines& lines, const Writer& writer) {
  const PlayerPlace place = annotated.place_of(facts);
  std::string text = writer.code(written(lines, facts.where(), facts.head_length)) + ": " +
                     channel_line_words(facts.channel) + ", from " +
                     (place.played ? writer.time_of(place.tick) : "behind its end marker");
  text += writer.paragraph_break();
  text += "octave " + std::to_string(facts.state.octave) + ", default length " +
          ticks_of(facts.state.default_length) + " at its start";
  return {text, facts.where(), facts.head_length};
}

std::string ordinal(std::size_t n) {
  const std::size_t tens = n % 100;
  // 11 to 13 must be tested before the last digit, or 11 would become "11st". So 112 leaves 12 and
  // gets "th", while 22 falls through to "nd".
  const char* suffix = tens >= 11 && tens <= 13 ? "th"
                       : n % 10 == 1            ? "st"
                       : n % 10 == 2            ? "nd"
                       : n % 10 == 3            ? "rd"
                                                : "th";
  return std::to_string(n) + suffix;
}

// A definition is given no time, so this is a single paragraph.
Hover definition_hover(const DefinitionFacts& facts, const TypedLines& lines,
                       const Writer& writer) {
  std::string text = writer.code(written(lines, facts.where, facts.length)) + ": " +
                     definition_words(facts.table, std::to_string(facts.id)) + " (the table's " +
                     ordinal(facts.entry) + " entry)";
  return {text, facts.where, facts.length};
}

}  // namespace

// Tries the narrowest part first: a token, then the head of a channel line, then a definition.
std::optional<Hover> hover_at(const AnnotatedSource& annotated, const TypedLines& lines,
                              SourcePosition where, bool markdown, const Meter& meter) {
  const Writer writer(markdown, meter);
  if (const TokenFacts* token = annotated.token_at(where)) {
    return token_hover(annotated, *token, lines, writer);
  }
  if (const ChannelLineFacts* line = annotated.channel_line_at(where.line)) {
    const Hover hover = channel_line_hover(annotated, *line, lines, writer);
    // The end is exclusive: a head at column 1 with length 3 answers for columns 1 to 3. Elsewhere
    // on a channel line the result is empty, and no definition is looked for.
    const bool on_it =
        where.column >= hover.where.column && where.column < hover.where.column + hover.length;
    return on_it ? std::optional(hover) : std::nullopt;
  }
  if (const DefinitionFacts* definition = annotated.definition_at(where.line)) {
    // Only the start is checked, so a column behind the definition's last byte still shows its
    // hover.
    if (where.column >= definition->where.column) {
      return definition_hover(*definition, lines, writer);
    }
  }
  return std::nullopt;
}

}  // namespace kvmc::lsp

// The notes' texts, one per cause, and the facts each takes.
#include "inspect/explain.hpp"

#include <array>
#include <cctype>

#include "inspect/diagnostic.hpp"
#include "songfile/events.hpp"
#include "songfile/format.hpp"
#include "songfile/words.hpp"
#include "source/source_line.hpp"

namespace kvmc {

namespace {

// Turns the facts of a failed compile into one sentence of explanation. cause_of settles the
// cause, first from the message alone and then from the failed token; explain calls it, gathers
// that cause's arguments as strings and has note put them into the cause's row of NOTES. Rows are
// found by index, so the table has to follow the enumeration. The arguments in each case of
// explain are matched to the "{}" places of the row by hand, in number and in order.
struct NoteText {
  Cause cause;
  std::string_view format;  // "{}" stands for each argument in turn
};

// One row per cause, in the order of the enumeration.
constexpr std::array NOTES = {
    NoteText{Cause::BEGINS_NOTHING, "'{}' begins no command"},
    NoteText{Cause::BYTE_BEGINS_NOTHING, "the byte {} begins no command"},
    NoteText{Cause::NUMBER_MISSING, "{} needs a number, as in {}"},
    NoteText{Cause::TICKS_MISSING, "{} needs a number of ticks, as in {}"},
    NoteText{Cause::PAIR_INCOMPLETE, "@s needs two numbers with a comma between, as in @s1,2"},
    NoteText{Cause::READS_AS_NO_NUMBER, "in {}, {} reads as no number: write another number"},
    NoteText{Cause::LENGTH_ZERO,
             "{} has the length number 0: a length n is {}/n ticks, so n begins at 1 (%0 is "
             "zero ticks)"},
    NoteText{Cause::L_WITHOUT_LENGTH, "l needs a length, as in l8"},
    NoteText{Cause::L_RANGE, "{} is {}; L takes 0 to {}"},
    NoteText{Cause::OCTAVE_RANGE, "octave {} is outside {}..{}"},
    NoteText{Cause::OCTAVE_BELOW, "< would take octave {} down to {}"},
    NoteText{Cause::OCTAVE_ABOVE, "> would take octave {} up to {}"},
    NoteText{Cause::REPEAT, "repeats [ ] and / are not supported: write the passage out"},
    NoteText{Cause::UNDERSCORE, "_ has no meaning in a channel line"},
    NoteText{Cause::CODE_TOO_LONG, "channel {} needs {} here; a channel holds {}"},
    NoteText{Cause::END_MARKER_TOO_LONG,
             "channel {} needs {} with its end marker; a channel holds {}"},
    NoteText{Cause::TOO_MANY_DEFINITIONS, "the {} table already holds {}"},
};

constexpr bool rows_follow_the_enumeration() {
  for (std::size_t i = 0; i < NOTES.size(); ++i) {
    if (static_cast<std::size_t>(NOTES[i].cause) != i) return false;
  }
  // The loop alone would accept a table whose last rows are missing, so the number of rows is
  // compared as well.
  return NOTES.size() == static_cast<std::size_t>(Cause::LAST) + 1;
}
// This is what lets row_of index the table without a bounds check. The count is measured against
// Cause::LAST, so a cause added at the end has to move LAST along with it.
static_assert(rows_follow_the_enumeration(), "one row per cause, in order");

const NoteText& row_of(Cause cause) {
  return NOTES[static_cast<std::size_t>(cause)];
}

// The arguments are views, often of strings built inside the caller's braces. Those temporaries
// live until the calling expression ends, and the result is a string of its own.
std::string note(Cause cause, std::initializer_list<std::string_view> arguments) {
  return fill_in(row_of(cause).format, arguments);
}

// A number each command is shown with when its own is missing.
struct Example {
  // In upper case, because it is compared with the token's command as it stands; spelled makes it
  // lower case for the reader.
  char command;
  std::string_view number;
};
constexpr std::array EXAMPLES = {
    Example{'T', "120"}, Example{'O', "4"},  Example{'Q', "6"},
    Example{'V', "12"},  Example{'K', "3"},  Example{'P', "2"},
    Example{'S', "1"},   Example{'\\', "3"}, Example{'@', "5"},
};

// A command as it is written, in lower case: "t", "v~", "@a".
std::string spelled(const Token& token) {
  std::string text(1, words::lower(static_cast<char>(token.command)));
  if (token.modifier == Modifier::TILDE) text += '~';
  // The value of these modifiers is the letter they are written with, so a cast is enough to spell
  // them.
  if (token.modifier == Modifier::N || token.modifier == Modifier::A ||
      token.modifier == Modifier::P) {
    text += words::lower(static_cast<char>(token.modifier));
  }
  return text;
}

// The row is chosen by the command alone and the modifier comes from spelled: "T" gives "t120",
// and "@" with modifier A gives "@a5". A command without a row falls back to its bare spelling.
std::string example_of(const Token& token) {
  for (const Example& example : EXAMPLES) {
    if (example.command == token.command) return spelled(token) + std::string(example.number);
  }
  return spelled(token);
}

std::optional<Cause> token_error_cause(const FailedTokenFacts& failed) {
  switch (failed.token.error) {
    case TokenError::BEGINS_NOTHING: {
      // isprint is undefined for negative values, which a plain char above 127 can be, hence the
      // cast. An empty text counts as a NUL byte, which is not printable.
      const auto first = static_cast<unsigned char>(failed.text.empty() ? '\0' : failed.text[0]);
      return std::isprint(first) != 0 ? Cause::BEGINS_NOTHING : Cause::BYTE_BEGINS_NOTHING;
    }
    case TokenError::NUMBER_MISSING: return Cause::NUMBER_MISSING;
    case TokenError::TICKS_MISSING: return Cause::TICKS_MISSING;
    case TokenError::PAIR_INCOMPLETE: return Cause::PAIR_INCOMPLETE;
    case TokenError::READS_AS_NO_NUMBER: return Cause::READS_AS_NO_NUMBER;
    case TokenError::NONE: break;
  }
  return std::nullopt;
}

}  // namespace

// The first switch holds the messages that are explained without a token; the second reads the
// token and so has to come after the check that there is one.
std::optional<Cause> cause_of(const ErrorFacts& facts) {
  switch (facts.message) {
    case Message::CODE_TOO_LONG:
      return facts.at_close ? Cause::END_MARKER_TOO_LONG : Cause::CODE_TOO_LONG;
    case Message::TOO_MANY_DEFINITIONS: return Cause::TOO_MANY_DEFINITIONS;
    default: break;
  }
  // Every cause returned below this line implies a token. explain relies on that when it
  // dereferences facts.token without asking again.
  if (!facts.token) return std::nullopt;
  const Token& token = facts.token->token;
  switch (facts.message) {
    case Message::INVALID_MML: return token_error_cause(*facts.token);
    case Message::LENGTH_ZERO: return Cause::LENGTH_ZERO;
    case Message::INVALID_L:
      // Dots count as something written: an "l" with a dot but no number has kind NONE and one
      // dot, and so is a matter of range, not of a missing length.
      return token.length_kind == LengthKind::NONE && token.dots == 0 ? Cause::L_WITHOUT_LENGTH
                                                                      : Cause::L_RANGE;
    case Message::INVALID_O: return Cause::OCTAVE_RANGE;
    case Message::TOO_LOW_OCTAVE: return Cause::OCTAVE_BELOW;
    case Message::TOO_HIGH_OCTAVE: return Cause::OCTAVE_ABOVE;
    case Message::NOT_SUPPORTED: return Cause::REPEAT;
    case Message::UNKNOWN_STATUS: return Cause::UNDERSCORE;
    default: return std::nullopt;
  }
}

std::string explain(const ErrorFacts& facts) {
  const std::optional<Cause> cause = cause_of(facts);
  if (!cause) return {};
  using std::to_string;
  // These causes are answered before the token is touched, since they can arise without one and
  // reading an empty optional is undefined.
  switch (*cause) {
    case Cause::CODE_TOO_LONG:
    case Cause::END_MARKER_TOO_LONG:
      return note(*cause, {to_string(facts.channel),
                           words::counted(static_cast<std::int64_t>(facts.needs), "byte"),
                           to_string(CODE_AREA_SIZE)});
    case Cause::TOO_MANY_DEFINITIONS:
      return note(*cause,
                  {std::string(1, facts.table), words::counted(MAX_TABLE_ENTRIES, "entry")});
    default: break;
  }
  const FailedTokenFacts& failed = *facts.token;
  const Token& token = failed.token;
  // The octave in force before the failed token. With 8 there, ">" reads "> would take octave 8 up
  // to 9".
  const std::int16_t octave = failed.before.octave;
  switch (*cause) {
    // Only the first byte is shown, the same one token_error_cause found printable.
    case Cause::BEGINS_NOTHING: return note(*cause, {failed.text.substr(0, 1)});
    case Cause::BYTE_BEGINS_NOTHING:
      return note(*cause, {words::hex_byte(static_cast<std::uint8_t>(failed.text[0]))});
    case Cause::NUMBER_MISSING: return note(*cause, {spelled(token), example_of(token)});
    // For a command spelled "l" this reads "l% needs a number of ticks, as in l%24".
    case Cause::TICKS_MISSING: return note(*cause, {spelled(token) + "%", spelled(token) + "%24"});
    case Cause::READS_AS_NO_NUMBER: return note(*cause, {failed.text, to_string(NO_NUMBER)});
    case Cause::LENGTH_ZERO: return note(*cause, {failed.text, to_string(event::WHOLE_NOTE_TICKS)});
    case Cause::L_RANGE:
      return note(*cause, {failed.text, words::counted(failed.duration, "tick"),
                           to_string(event::MAX_DEFAULT_LENGTH)});
    case Cause::OCTAVE_RANGE:
      return note(*cause, {to_string(token.number), to_string(event::LOWEST_OCTAVE),
                           to_string(event::HIGHEST_OCTAVE)});
    case Cause::OCTAVE_BELOW: return note(*cause, {to_string(octave), to_string(octave - 1)});
    case Cause::OCTAVE_ABOVE: return note(*cause, {to_string(octave), to_string(octave + 1)});
    // For the causes whose sentence has no "{}", such as REPEAT. A new cause whose sentence takes
    // arguments needs a case of its own above.
    default: return note(*cause, {});
  }
}

}  // namespace kvmc

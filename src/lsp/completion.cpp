// The items offered: two tables, the line heads and a channel line's
// commands, each item's words made by command_words as hover makes them.
// The repeat marks "[", "]", "/" and "_" are left out: a run ends at them.
#include "lsp/completion.hpp"

#include <array>
#include <string_view>

#include "lsp/command_words.hpp"
#include "songfile/words.hpp"

namespace kvmc::lsp {

namespace {

using enum CompletionKind;

// Turns the cursor's place into a list of completions. completion_items decides whether the cursor
// is behind a channel line's head or where a line head may start, and takes the offers of
// channel_commands or line_heads accordingly. items_of then keeps those that begin with the text
// already typed and makes each replace exactly that text. An offer's label and detail are views
// and must point at text that outlives the table, here string literals; the documentation is put
// together on each call and so is owned.
struct Offer {
  std::string_view label;
  CompletionKind kind;
  std::string_view detail;
  std::string documentation;
};

std::vector<Offer> line_heads() {
  std::vector<Offer> heads;
  // The array's size is CHANNEL_COUNT, not the number of literals: with a larger count the extra
  // labels would be empty views, so the two must be changed together.
  static constexpr std::array<std::string_view, CHANNEL_COUNT> CHANNELS = {"#0", "#1", "#2", "#3"};
  for (std::size_t channel = 0; channel < CHANNEL_COUNT; ++channel) {
    heads.push_back({CHANNELS[channel], LINE_HEAD, CHANNELS[channel], channel_line_words(channel)});
  }
  // The bare "@" has no letter of its own, so its table is named 'W' here; the two heads below
  // pass the letter they show.
  heads.push_back({"@", LINE_HEAD, "@ n", definition_words('W', "n")});
  heads.push_back({"@A", LINE_HEAD, "@A n", definition_words('A', "n")});
  heads.push_back({"@P", LINE_HEAD, "@P n", definition_words('P', "n")});
  heads.push_back({";", LINE_HEAD, ";", "a comment line"});
  return heads;
}

// Appends the allowed range to a phrase that already holds the placeholder, so "octave n" becomes
// "octave n, n in " and then the range.
std::string ranged(std::string text, std::string_view range) {
  text += ", n in ";
  text += range;
  return text;
}

std::string kept_to_bits(std::string text) {
  text += ", n kept to ";
  text += words::OPERAND_BITS;
  return text;
}

std::vector<Offer> channel_commands() {
  std::vector<Offer> commands;
  const std::string of_length = ", of a length (4, 8., %24) or the default length";
  const std::string notes = "; notes span " + std::string(words::NOTE_RANGE);
  static constexpr std::array<std::string_view, 7> NOTES = {"c", "d", "e", "f", "g", "a", "b"};
  static constexpr std::array<std::string_view, 7> NOTE_FORMS = {
      "c [+ # -] [length] [.]", "d [+ # -] [length] [.]", "e [+ # -] [length] [.]",
      "f [+ # -] [length] [.]", "g [+ # -] [length] [.]", "a [+ # -] [length] [.]",
      "b [+ # -] [length] [.]"};
  for (std::size_t n = 0; n < NOTES.size(); ++n) {
    // note_words is given upper-case letters, while the labels are lower case: 'c' - 'a' + 'A' is
    // 'C'. An accidental count of 0 names the plain note.
    const char letter = static_cast<char>(NOTES[n][0] - 'a' + 'A');
    std::string text = note_words(letter, 0);
    text += of_length;
    text += notes;
    commands.push_back({NOTES[n], NOTE, NOTE_FORMS[n], std::move(text)});
  }
  commands.push_back({"r", NOTE, "r [length] [.]", note_words('R', 0) + of_length});
  commands.push_back({"w", NOTE, "w [length] [.]", note_words('W', 0) + of_length});
  commands.push_back({"^", NOTE, "^ [length] [.]",
                      tie_words() + ": " + std::string(COMPILES_TO_NOTHING) +
                          ", a length behind it is checked and dropped"});
  // "n" stands in for the length, and the formula behind it explains the number: "l 4" means 192/4
  // = 48 ticks.
  commands.push_back({"l", COMMAND, "l length [.]",
                      default_length_words("n") + ": 192/n ticks, or %n ticks, in " +
                          std::string(words::DEFAULT_LENGTH_RANGE)});
  commands.push_back({"o", COMMAND, "o n", ranged(value_words('O', "n"), words::OCTAVE_RANGE)});
  commands.push_back({"<", MARK, "<", step_words('<')});
  commands.push_back({">", MARK, ">", step_words('>')});
  commands.push_back({"t", COMMAND, "t n", kept_to_bits(value_words('T', "n"))});
  commands.push_back({"v", COMMAND, "v n", ranged(value_words('V', "n"), words::VOLUME_RANGE)});
  commands.push_back({"q", COMMAND, "q n", ranged(value_words('Q', "n"), words::QUANTIZE_RANGE)});
  commands.push_back({"s", COMMAND, "s n", kept_to_bits(value_words('S', "n"))});
  commands.push_back({"\\", COMMAND, "\\ n", kept_to_bits(value_words('\\', "n"))});
  for (const auto& [label, detail] :
       std::array<std::pair<std::string_view, std::string_view>, 7>{{{"k", "k n"},
                                                                     {"p", "p n"},
                                                                     {"@", "@ n"},
                                                                     {"@N", "@N n"},
                                                                     {"@A", "@A n"},
                                                                     {"@P", "@P n"},
                                                                     {"@S", "@S n,m"}}}) {
    // Each label here is described as compiling to nothing. '@' and 'K' both reach the default
    // case of value_words, so the "n" passed along does not show; the operand is seen in the
    // detail alone.
    commands.push_back({label, COMMAND, detail, value_words(label[0] == '@' ? '@' : 'K', "n")});
  }
  for (const std::string_view mark : {"|", "&", "\"", "{", "}", "(", ")", "*", "!", "`"}) {
    commands.push_back({mark, MARK, mark, step_words(mark[0])});
  }
  commands.push_back({";", MARK, ";", "the rest of the line is a comment"});
  return commands;
}

bool is_letter(char c) {
  return words::lower(c) >= 'a' && words::lower(c) <= 'z';
}

// Whether `label` begins with `typed`, letter case aside.
bool begins_with(std::string_view label, std::string_view typed) {
  // A longer typed text cannot be a prefix, and returning here keeps label[at] within bounds
  // below. An empty typed text matches every label.
  if (typed.size() > label.size()) return false;
  for (std::size_t at = 0; at < typed.size(); ++at) {
    if (words::lower(label[at]) != words::lower(typed[at])) return false;
  }
  return true;
}

// The offers that begin with `typed`, each to take its place: it ends at `where`.
std::vector<CompletionItem> items_of(const std::vector<Offer>& offers, std::string_view typed,
                                     SourcePosition where) {
  std::vector<CompletionItem> items;
  for (const Offer& offer : offers) {
    if (!begins_with(offer.label, typed)) continue;
    // The typed text ends at the cursor, so its start is the cursor's column less its size: with
    // "@a" typed and the cursor at column 6, the item replaces 2 bytes from column 4. The typed
    // text comes out of the column - 1 bytes in front of the cursor, so the subtraction stays at 1
    // or above.
    items.push_back({std::string(offer.label),
                     offer.kind,
                     std::string(offer.detail),
                     offer.documentation,
                     {where.line, where.column - typed.size()},
                     typed.size()});
  }
  return items;
}

// What of a command is typed in front of the cursor in channel text: "@"
// and a letter, or a letter alone (every command letter begins a token).
std::string_view typed_command(std::string_view before) {
  // The order of the tests matters: "@" with a letter is tried before the letter alone, or "c4@a"
  // would yield "a" and offer the note instead of "@A". "ce" yields "e", since each letter starts
  // a command. Behind a digit or blank, as in "c4", the result is empty and all commands are
  // offered.
  const std::size_t size = before.size();
  if (size >= 1 && before[size - 1] == '@') return before.substr(size - 1);
  if (size >= 2 && before[size - 2] == '@' && is_letter(before[size - 1])) {
    return before.substr(size - 2);
  }
  if (size >= 1 && is_letter(before[size - 1])) return before.substr(size - 1);
  return {};
}

}  // namespace

std::vector<CompletionItem> completion_items(const AnnotatedSource& annotated,
                                             const TypedLines& lines, SourcePosition where) {
  // Lines and columns count from 1; a column of 0 would make the column - 1 below wrap around.
  if (where.line == 0 || where.column == 0) return {};
  const std::string text = lines.text_of(where.line);
  const std::string_view before = std::string_view(text).substr(0, where.column - 1);
  if (const ChannelLineFacts* line = annotated.channel_line_at(where.line)) {
    // Byte offset just behind the head: a head of 2 bytes at column 1 ends at offset 2, so the
    // cursor at column 2 is still inside it and column 3 is the first place that gets commands.
    const std::size_t head_end = line->column - 1 + line->head_length;
    if (before.size() < head_end) return {};  // inside the head
    const std::string_view music = before.substr(head_end);
    // The explicit length of 2 is needed because the set holds a NUL, at which a view made from
    // the plain literal would stop.
    if (music.find_first_of(std::string_view(";\0", 2)) != std::string_view::npos) return {};
    return items_of(channel_commands(), typed_command(music), where);
  }
  // Blanks in front of a head are skipped. A line with only blanks before the cursor leaves the
  // typed text empty, which offers all the heads.
  const std::size_t first = before.find_first_not_of(" \t");
  const std::string_view typed = first == std::string_view::npos ? "" : before.substr(first);
  // A head begun ("#", "@", "@a"), with nothing behind the cursor that a
  // head would run into; a whole head stands on a line the compile knows,
  // or is no head.
  if (typed.size() > 2 || typed.find_first_of(" \t") != std::string_view::npos) return {};
  // Only '#' and '@' can begin a longer head, so any other character already typed ends the
  // search.
  if (!typed.empty() && typed[0] != '#' && typed[0] != '@') return {};
  // Looks at the byte right behind the cursor: between "#" and "0" nothing is offered, as the new
  // head would run into the "0". The size test comes first so that the index stays inside the
  // text.
  if (before.size() < text.size() && text[before.size()] != ' ' && text[before.size()] != '\t') {
    return {};
  }
  return items_of(line_heads(), typed, where);
}

}  // namespace kvmc::lsp

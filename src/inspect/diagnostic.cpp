// The findings' names and message templates, and the compiler-style text form.
#include "inspect/diagnostic.hpp"

#include <algorithm>
#include <array>

#include "songfile/words.hpp"

namespace kvmc {

namespace {

using words::Text;

// The templates that name a range of the event forms.
constexpr Text VOLUME_FORMAT =
    Text("volume {} is outside ") + words::VOLUME_RANGE + ": its byte {} reads as {}";
constexpr Text QUANTIZE_FORMAT =
    Text("quantize {} is outside ") + words::QUANTIZE_RANGE + ": its byte {} reads as {}";
constexpr Text NOTE_FORMAT =
    Text("note code {} is outside ") + words::NOTE_RANGE + ": its byte {} reads as {}";
constexpr Text LENGTH_FORMAT =
    Text("a length of {} does not fit ") + words::LENGTH_BITS + ": it plays as {}";
static_assert(VOLUME_FORMAT.fits() && QUANTIZE_FORMAT.fits() && NOTE_FORMAT.fits() &&
              LENGTH_FORMAT.fits());

// One row per finding, in the order of the enumeration.
constexpr std::array FINDINGS = {
    FindingText{Finding::COMPILE_ERROR, "compile-error", "{}"},
    FindingText{Finding::VOLUME_RANGE, "volume-range", VOLUME_FORMAT},
    FindingText{Finding::QUANTIZE_RANGE, "quantize-range", QUANTIZE_FORMAT},
    FindingText{Finding::NOTE_RANGE, "note-range", NOTE_FORMAT},
    FindingText{Finding::NOTE_AS_REST_OR_W, "note-reads-as-rest-or-w",
                "note code {} is written like {}: the player reads it so"},
    FindingText{Finding::LENGTH_WRAPS, "length-wraps", LENGTH_FORMAT},
    FindingText{Finding::LENGTH_ZERO_TICKS, "length-zero-ticks", "{} of zero ticks"},
    FindingText{Finding::LENGTH_NEGATIVE, "length-negative",
                "a length of {} ticks is written without length bytes: it plays the default "
                "length"},
    FindingText{Finding::OPERAND_RANGE, "operand-range",
                "{} {} does not fit 16 bits: it is written as {}"},
    FindingText{Finding::SKIPPED_CHANNEL, "skipped-channel-line",
                "line skipped: \"#\" is not followed by a channel 0 to 3"},
    FindingText{Finding::SKIPPED_DEFINITION, "skipped-definition-line",
                "line skipped: \"@\" makes no W, A or P entry here"},
    FindingText{Finding::CHANNEL_LENGTHS, "channel-lengths", "channels differ in length: {}"},
    FindingText{Finding::TIE_DROPPED, "tie-dropped", "the tie {} is dropped: {} plays {}"},
    FindingText{Finding::TIE_ALONE, "tie-dropped", "the tie {} is dropped: no note before it"},
    FindingText{Finding::SKIPPED_CHARACTER, "skipped-character",
                "'{}' is skipped: it means nothing here"},
    FindingText{Finding::SKIPPED_LINE, "skipped-line",
                "line skipped: only #0 to #3, @ and ; lines are read"},
    FindingText{Finding::SONG_FILE, "song-file", "this is a song file, not MML"},
    FindingText{Finding::MIDI_FILE, "midi-file", "this is a MIDI file: kvmtool import reads it"},
    FindingText{Finding::WAV_FILE, "wav-file", "this is a WAV file, not MML"},
    FindingText{Finding::NO_CHANNELS, "no-channel-lines",
                "no channel lines (#0 to #3): the song is empty"},
    FindingText{Finding::NUL_BYTE, "nul-byte", "a NUL byte ends the scanning of this line"},
    FindingText{Finding::NO_DEFAULT_LENGTH, "no-default-length",
                "{} takes the player's default length: begin the channel with an l"},
    FindingText{Finding::DEFINITION_TEXT, "definition-text-ignored",
                "{} makes {} entry {}; the rest of the line is not read"},
};

constexpr bool rows_follow_the_enumeration() {
  for (std::size_t i = 0; i < FINDINGS.size(); ++i) {
    if (static_cast<std::size_t>(FINDINGS[i].finding) != i) return false;
  }
  return FINDINGS.size() == FINDING_COUNT;
}
static_assert(rows_follow_the_enumeration(), "one row per finding, in order");

const FindingText& row_of(Finding finding) {
  return FINDINGS[static_cast<std::size_t>(finding)];
}

}  // namespace

std::string_view name_of(Finding finding) {
  return row_of(finding).name;
}

std::vector<std::string_view> warning_names() {
  std::vector<std::string_view> names;
  for (const FindingText& row : FINDINGS) {
    if (row.finding == Finding::COMPILE_ERROR) continue;
    if (std::find(names.begin(), names.end(), row.name) == names.end()) names.push_back(row.name);
  }
  return names;
}

std::string message_of(Finding finding, std::initializer_list<std::string_view> arguments) {
  return fill_in(row_of(finding).format, arguments);
}

std::string fill_in(std::string_view format, std::span<const std::string_view> arguments) {
  std::size_t size = format.size();
  for (std::string_view argument : arguments) size += argument.size();
  // Made for each of many warnings: the text is sized once and copied into
  // piece by piece, without a search or a size check per piece.
  std::string text(size, '\0');
  char* out = text.data();
  const char* at = format.data();
  const char* const end = at + format.size();
  for (std::string_view argument : arguments) {
    const char* mark = at;
    while (mark + 1 < end && !(mark[0] == '{' && mark[1] == '}')) ++mark;
    if (mark + 1 >= end) break;
    out = std::copy(at, mark, out);
    out = std::copy(argument.begin(), argument.end(), out);
    at = mark + 2;
  }
  out = std::copy(at, end, out);  // a "{}" without its argument stays as it is
  text.resize(static_cast<std::size_t>(out - text.data()));
  return text;
}

namespace {

// How much of a source line is shown under a message: a longer line is cut to
// a window around the caret, so a generated 50 MB line does not flood a terminal.
constexpr std::size_t WIDEST_LINE_SHOWN = 120;
constexpr std::size_t SHOWN_BEFORE_CARET = 40;  // of the window, left of the caret
constexpr std::string_view CUT_MARK = "...";

// A UTF-8 continuation byte (10xxxxxx): a cut never falls before one.
bool continues_a_character(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
}

// The part of `line` shown, as [from, to), with `column_byte` inside it.
struct Window {
  std::size_t from = 0;
  std::size_t to = 0;
};

Window window_around(std::string_view line, std::size_t column_byte) {
  if (line.size() <= WIDEST_LINE_SHOWN) return {0, line.size()};
  std::size_t from = column_byte > SHOWN_BEFORE_CARET ? column_byte - SHOWN_BEFORE_CARET : 0;
  std::size_t to = std::min(line.size(), from + WIDEST_LINE_SHOWN);
  if (to == line.size()) from = line.size() - WIDEST_LINE_SHOWN;
  while (from > 0 && continues_a_character(line[from])) --from;
  while (to < line.size() && continues_a_character(line[to])) ++to;
  return {from, to};
}

// Under the caret line, the text the preferred fix puts in, each piece under
// the column where it goes, as compilers show a fix-it; nothing when the fix
// only takes text away or lies outside the shown window.
void append_fix_it_line(std::string& text, const Diagnostic& diagnostic, std::string_view shown,
                        std::size_t window_from, std::size_t head) {
  if (diagnostic.fixes.empty() || !diagnostic.fixes.front().preferred) return;
  std::string line(head, ' ');
  bool any = false;
  for (const Edit& edit : diagnostic.fixes.front().edits) {
    if (edit.where.line != diagnostic.where.line || edit.text.empty()) continue;
    const std::size_t column = edit.where.column - 1;
    if (column < window_from || column - window_from > shown.size()) continue;
    const std::size_t at = head + column - window_from;
    if (at < line.size()) continue;  // behind a piece already placed
    for (std::size_t i = line.size() - head; i < at - head; ++i) {
      line += shown[i] == '\t' ? '\t' : ' ';
    }
    line += edit.text;
    any = true;
  }
  if (any) text.append(line).append("\n");
}

// The source line, or the window of it, and the caret line under it.
void append_caret_lines(std::string& text, const Diagnostic& diagnostic,
                        std::string_view line_text) {
  const std::size_t column_byte = std::min(diagnostic.where.column - 1, line_text.size());
  const Window window = window_around(line_text, column_byte);
  const std::string_view shown = line_text.substr(window.from, window.to - window.from);
  const std::string_view head = window.from > 0 ? CUT_MARK : std::string_view();
  text += head;
  text += shown;
  if (window.to < line_text.size()) text += CUT_MARK;
  text += '\n';
  // Blanks under the line's text, tabs where it has them, then the caret.
  text.append(head.size(), ' ');
  const std::size_t before = column_byte - window.from;
  const std::size_t under = text.size();
  text.append(before, ' ');
  for (std::size_t i = 0; i < before; ++i) {
    if (shown[i] == '\t') text[under + i] = '\t';
  }
  text += '^';
  // Tildes under the rest of the token, as far as the shown line goes.
  const std::size_t rest = std::min(diagnostic.length, shown.size() - before);
  if (rest > 1) text.append(rest - 1, '~');
  text += '\n';
  append_fix_it_line(text, diagnostic, shown, window.from, head.size());
}

}  // namespace

void append_text(std::string& text, const Diagnostic& diagnostic, std::string_view file_name,
                 std::string_view line_text) {
  // ":line:column", or nothing for a diagnostic tied to no line.
  std::string place_numbers;
  if (diagnostic.where.line != 0) {
    place_numbers += ':';
    place_numbers += std::to_string(diagnostic.where.line);
    place_numbers += ':';
    place_numbers += std::to_string(diagnostic.where.column);
  }
  text.append(file_name).append(place_numbers);
  text += diagnostic.severity == Severity::ERROR ? ": error: " : ": warning: ";
  text += diagnostic.message;
  text += '\n';
  if (diagnostic.where.line != 0) append_caret_lines(text, diagnostic, line_text);
  if (!diagnostic.note.empty()) {
    text.append(file_name).append(place_numbers).append(": note: ").append(diagnostic.note);
    text += '\n';
  }
  // Each fix's title; a guess is told as one.
  for (const Fix& fix : diagnostic.fixes) {
    text.append(file_name).append(place_numbers).append(": note: ");
    if (!fix.preferred) text += "perhaps ";
    text.append(fix.title).append("\n");
  }
}

std::string render_text(const Diagnostic& diagnostic, std::string_view file_name,
                        std::string_view line_text) {
  std::string text;
  append_text(text, diagnostic, file_name, line_text);
  return text;
}

}  // namespace kvmc

// Findings about a source as values: what, where, how bad. The text form
// with its caret line, the JSON form and the editor's form are renderings of
// the same values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/position.hpp"

namespace kvmc {

enum class Severity : std::uint8_t { ERROR, WARNING };

// What a diagnostic is about. Each has a stable name (for JSON and editors)
// and one message template, in FINDINGS.
enum class Finding : std::uint8_t {
  COMPILE_ERROR,       // one of the compiler's fixed messages
  VOLUME_RANGE,        // V outside 0..20
  QUANTIZE_RANGE,      // Q outside 0..8
  NOTE_RANGE,          // a note code outside 0..95
  NOTE_AS_REST_OR_W,   // C or C sharp of octave 1: codes 0 and 1
  LENGTH_WRAPS,        // 4096 ticks or more
  LENGTH_ZERO_TICKS,   // a note of zero ticks, or a default length of zero
  LENGTH_NEGATIVE,     // written without length bytes: plays the default length
  OPERAND_RANGE,       // a T, S or backslash number outside 16 bits
  SKIPPED_CHANNEL,     // "#" without a channel 0..3
  SKIPPED_DEFINITION,  // "@" line that makes no entry
  CHANNEL_LENGTHS,     // channels of different total length
  TIE_DROPPED,         // "^": its length is checked and dropped
  TIE_ALONE,           // the same with no note before it (same name)
  SKIPPED_CHARACTER,   // a character or command that compiles to nothing
  SKIPPED_LINE,        // a line that is not blank, a comment, "#" or "@"
  SONG_FILE,           // the source begins as a song file does: the names swapped
  MIDI_FILE,           // the source is a MIDI file, which import reads
  WAV_FILE,            // the source is a WAV file
  NO_CHANNELS,         // not one channel line: the song is empty
  NUL_BYTE,            // a NUL byte: the rest of its line is not read
  NO_DEFAULT_LENGTH,   // a channel's note without a length before the channel's first "l"
  DEFINITION_TEXT,     // text behind a definition's number, which is not read
  LAST = DEFINITION_TEXT,
};

inline constexpr std::size_t FINDING_COUNT = static_cast<std::size_t>(Finding::LAST) + 1;

struct FindingText {
  Finding finding;
  std::string_view name;    // stable, kebab-case
  std::string_view format;  // "{}" stands for each argument in turn
};

// One change to a source: `length` bytes at `where` (its line and column as
// the compiler numbers them, carriage returns not counted) replaced by `text`;
// a length of 0 inserts. An edit never spans a newline.
struct Edit {
  SourcePosition where;
  std::size_t length = 0;
  std::string text;

  bool operator==(const Edit&) const = default;
};

// A mend of what a diagnostic found: edits made together, and what the
// musician reads before taking it. A preferred fix is the one sound mend,
// which `kvmtool check --fix` and an editor's "fix all" make; any other is
// a guess, offered and never made unasked.
struct Fix {
  std::string title;
  bool preferred = false;
  std::vector<Edit> edits;  // in source order, none overlapping another

  bool operator==(const Fix&) const = default;
};

struct Diagnostic {
  Severity severity = Severity::ERROR;
  Finding finding = Finding::COMPILE_ERROR;
  SourcePosition where;    // line 0: tied to no line
  std::size_t length = 1;  // bytes of the offending token on its line, at least 1
  std::string message;     // whole, without a newline
  std::string note;        // an error's why, without a newline; empty when there is none
  std::vector<Fix> fixes;  // the preferred one first, when there is one

  bool operator==(const Diagnostic&) const = default;
};

std::string_view name_of(Finding finding);

// The names of the warnings, each once, in the order of the enumeration.
std::vector<std::string_view> warning_names();

// What stands for the warnings of one name past the first few, and for the
// errors past --max-errors: "{}" is their number with its noun, the
// MORE_WARNING_OF (its "{}" the name) or MORE_ERROR counted: "108 more
// `skipped-line` warnings not shown".
inline constexpr std::string_view MORE_WARNINGS = "{} not shown";
inline constexpr std::string_view MORE_WARNING_OF = "more `{}` warning";
inline constexpr std::string_view MORE_WARNING = "more warning";
inline constexpr std::string_view MORE_ERRORS = "{} not shown";
inline constexpr std::string_view MORE_ERROR = "more error";

// `format` with `arguments` in place of its "{}", in order.
std::string fill_in(std::string_view format, std::span<const std::string_view> arguments);
inline std::string fill_in(std::string_view format,
                           std::initializer_list<std::string_view> arguments) {
  return fill_in(format, std::span(arguments.begin(), arguments.size()));
}

// The finding's message with `arguments` in place of its "{}", in order.
std::string message_of(Finding finding, std::initializer_list<std::string_view> arguments);

// "song.mml:12:7: warning: message", then the source line and a caret line
// under the column, with tildes under the rest of the token (tabs of the line
// kept, so the caret lines up), then "song.mml:12:7: note: ..." when there is
// a note. Each line ends in a newline. `line_text` is the line without its
// newline.
std::string render_text(const Diagnostic& diagnostic, std::string_view file_name,
                        std::string_view line_text);
// The same, appended to `text`.
void append_text(std::string& text, const Diagnostic& diagnostic, std::string_view file_name,
                 std::string_view line_text);

}  // namespace kvmc

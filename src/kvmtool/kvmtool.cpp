// The command line of kvmtool: `kvmtool SUBCOMMAND [OPTIONS] FILES`, with
// --help, --version and `help SUBCOMMAND` on standard output, and usage
// mistakes on standard error with status 2, in the usual manner of tools.
#include "kvmtool/kvmtool.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "import/import.hpp"
#include "inspect/check.hpp"
#include "inspect/diagnostic.hpp"
#include "inspect/meter.hpp"
#include "kvmtool/commands.hpp"
#include "preview/conventions.hpp"
#include "preview/midi_format.hpp"
#include "preview/wav.hpp"
#include "report/check_json.hpp"
#include "songfile/events.hpp"
#include "songfile/words.hpp"
#include "source/song_model.hpp"
#include "support/text_out.hpp"
#include "support/version.hpp"

namespace kvmc::tool {

namespace {

using Arguments = std::vector<std::string_view>;

// A usage mistake: the one-line message, and the subcommand whose usage follows.
struct UsageError {
  // Printed behind "kvmtool: " on a line of its own, so it carries neither the prefix nor a
  // newline.
  std::string message;
  // A view, which must outlive the throw: it refers to a literal or to the command line's own
  // characters, never to a local string. Empty means that no subcommand is to blame, and the usage
  // of all of them is shown.
  std::string_view subcommand;
};

// The numbers the help tells, each from the constant it tells of.
using words::Text;
// Works at compile time, so that a number in the help cannot drift from the constant the code
// checks against.
constexpr Text number_text(std::int64_t number) {
  return Text() + number;
}
// These texts are named constants because the subcommand table keeps views of them, which need
// characters that live as long as the table.
constexpr Text WARNINGS_SHOWN = number_text(WARNINGS_OF_A_NAME);
constexpr Text ERRORS_SHOWN = number_text(DEFAULT_MAX_ERRORS);
constexpr Text LOWEST_RATE = number_text(preview::LOWEST_SAMPLE_RATE);
constexpr Text HIGHEST_RATE = number_text(preview::HIGHEST_SAMPLE_RATE);
constexpr Text DEFAULT_RATE = number_text(preview::DEFAULT_SAMPLE_RATE);
constexpr Text WHOLE_NOTE = number_text(event::WHOLE_NOTE_TICKS);
// A grid in ticks turned into the N of a 1/N note, the reverse of what grid_of does. With a whole
// note of 192 ticks and a default grid of 12 this would read 16.
constexpr Text DEFAULT_GRID_VALUE = number_text(event::WHOLE_NOTE_TICKS / import::DEFAULT_GRID);
constexpr Text DEFAULT_GRID_TICKS = number_text(import::DEFAULT_GRID);
constexpr Text CODE_AREA = number_text(CODE_AREA_SIZE);
constexpr Text LONGEST_GRID = number_text(event::LONGEST_LENGTH);

// One row of the table from which usage, help and spelling suggestions are made. The row does not
// run anything: dispatch has its own branch for each name.
struct Subcommand {
  std::string_view name;
  // Also read by options_of, which finds an option by the "[-" in front of it, so the brackets are
  // more than decoration.
  std::string_view synopsis;  // behind "kvmtool NAME "
  // A help text whose row sets writes_file ends in an empty line, because OUTPUT_HELP is joined
  // straight behind it.
  std::string_view help;      // the options and what the subcommand does; "{}" for each number
  // One entry for each "{}" in the help, repeated where the help tells the same number twice, as
  // import does with the default grid. Import fills seven of the eight places; a help with more
  // than eight numbers needs a larger array.
  std::array<std::string_view, 8> numbers{};  // the help's, in its order
  bool writes_file = false;                   // OUTPUT_HELP follows its help
};

// What every subcommand that writes a file adds to its help.
constexpr std::string_view OUTPUT_HELP =
    "The output is never written over the input (by name, hard or symbolic link),\n"
    "and an interrupted or failed run leaves no partial file: the old output stays.\n"
    "\n"
    "  --force    replace an existing file of another kind (MML, song, MIDI, WAV,\n"
    "             SVG) named as the output, or MML that import did not write\n";

// The order here is the order of the usage lines, and of two names equally near to a misspelt word
// the earlier one is suggested. A new subcommand needs a row here and a branch in dispatch.
constexpr std::array SUBCOMMANDS = {
    Subcommand{"check",
               "[--json | --fix [--dry-run]] [-Werror] [-Werror=CODE] [-Wno-CODE] "
               "[--max-errors N] [--meter N/D] <mml_file>...",
               "Compiles each MML source in memory, exactly as kvmc does, and writes no song\n"
               "file. Errors and warnings go to standard error as FILE:LINE:COLUMN: with the\n"
               "source line and a caret, an error with a note on what was read and what is\n"
               "wanted; on success a summary of each channel goes to standard output. The\n"
               "check goes on behind an error (the rest of that line is skipped), so one run\n"
               "shows every mistake in source order; the first error is the one kvmc stops\n"
               "at, but for an end marker past the code area, found last. A warning of one\n"
               "code is shown at most {} times per file. Status 1 when any file has an\n"
               "error.\n"
               "\n"
               "  --json           one JSON document on standard output instead; each\n"
               "                   diagnostic with its fixes\n"
               "  --fix            make every fix marked as the sound mend (never a guess),\n"
               "                   write each file in its place (its mode kept), check it\n"
               "                   again and print what changed as a unified diff on\n"
               "                   standard output\n"
               "  --dry-run        with --fix: print the diff, write nothing\n"
               "  -Werror          warnings count as errors\n"
               "  -Werror=CODE     warnings of CODE count as errors\n"
               "  -Wno-CODE        warnings of CODE are not shown\n"
               "  --max-errors N   show at most N errors per file ({}; 0: all)\n"
               "  --meter N/D      count the summary's bars in N/D (4/4 when not given)\n",
               {WARNINGS_SHOWN, ERRORS_SHOWN}},
    Subcommand{"dump", "[--json] <song_file|mml_file>",
               "Decodes a song file into readable text: the header, each table's directory,\n"
               "the score head and every channel's events with their file offsets, bytes and\n"
               "the tick the player reaches each at ('-' behind the first end marker).\n"
               "An MML source is compiled in memory first, and each event shows the line and\n"
               "column it came from. A malformed file gives its offset and what is wrong.\n"
               "\n"
               "  --json     one JSON document on standard output instead\n"},
    Subcommand{"midi",
               "[--force] <song_file|mml_file> <out.mid>",
               "Writes the song as a Standard MIDI File, format 1: a conductor track with the\n"
               "tempo changes, then one track per channel on MIDI channels 1 to 4 (channel 0\n"
               "on MIDI channel 1), program 81 (square lead), 48 ticks per quarter so every\n"
               "tick carries over. An MML source is compiled in memory first; a song file\n"
               "must be one kvmc writes. The sound follows the conventions in --help.\n"
               "\n",
               {},
               true},
    Subcommand{"wav",
               "[--rate N] [--force] <song_file|mml_file> <out.wav>",
               "Plays the song on a built-in synthesizer, one square-wave voice per channel,\n"
               "into a 16-bit mono WAV file. Four voices at full loudness stay below full\n"
               "scale, and notes ramp in and out over 4 ms so they do not click. A song that\n"
               "lasts more than one hour is refused. The sound follows the conventions in\n"
               "--help.\n"
               "\n"
               "  --rate N   samples per second, {} to {}; {} when not given\n"
               "\n",
               {LOWEST_RATE, HIGHEST_RATE, DEFAULT_RATE},
               true},
    Subcommand{"roll",
               "[--meter N/D] [--force] <song_file|mml_file> <out.svg>",
               "Draws the song as a piano roll in SVG, for a browser: one lane per channel,\n"
               "time left to right with a numbered bar line every bar, pitch bottom to top\n"
               "with a line under every C, tempo changes on top, and the time after a\n"
               "channel's end shaded. Each note's tooltip names it, its length and, for an\n"
               "MML source, its line and column.\n"
               "\n"
               "  --meter N/D   N beats of a 1/D note to the bar, as in 3/4; 4/4 when not\n"
               "                given (a bar of {} ticks)\n"
               "\n",
               {WHOLE_NOTE},
               true},
    Subcommand{"import",
               "[--grid N|ticks:N] [--channels LIST] [--bars A-B] [--meter N/D] [--volume exact] "
               "[--force] <song.mid> <out.mml>",
               "Reads a Standard MIDI File (format 0 or 1) and writes an MML source that kvmc\n"
               "compiles, the way back from 'kvmtool midi'. Time is counted in ticks, {} to\n"
               "a whole note, and every note's start and end is moved to the nearest point of\n"
               "the grid; the largest move is reported. A note shorter than the grid keeps\n"
               "one step of it.\n"
               "\n"
               "Voices: each chosen MIDI channel has a home channel, its place in the list of\n"
               "chosen channels modulo 4 (MIDI channels 1 to 4 go to channels 0 to 3). Notes\n"
               "are taken by start, then by that list, then highest key first; each goes to\n"
               "its home channel when that is free (its note before has ended), else to the\n"
               "lowest free channel, else it is dropped, with a warning naming the bars.\n"
               "\n"
               "A tempo change becomes T in the lowest channel with notes and none across its\n"
               "tick, else in the lowest channel without notes; where every channel has a\n"
               "note across it, channel 0's note is cut there, with a warning. A tempo that\n"
               "is not a whole number of quarters a minute is written as the two T around it\n"
               "in turn, keeping the song's time within half a grid step of the file's at\n"
               "each note, with a warning of the largest drift in seconds. A velocity\n"
               "becomes the V whose velocity round(127 V / 20) is nearest, written only where\n"
               "the dynamics change by more than 2 steps. A note and the rest behind it become\n"
               "one note of a plain length under a Q where that sounds the note within one\n"
               "grid step and saves bytes. Keys outside D1 to B8, which the player sounds,\n"
               "move by octaves into it, with a warning. Each channel begins with its L, and\n"
               "lengths take their shortest spelling, with L chosen per line; lines are about\n"
               "80 columns and each ends in a comment with the bar it begins in, bars as the\n"
               "file's time signatures count them (4/4 before any). When a\n"
               "channel's event code would pass {} bytes, the song stops at the last bar\n"
               "line where every channel fits, with a warning naming the channel and the bars\n"
               "left out; it is an error only when the first bar does not fit, and then, as\n"
               "after any error, nothing is written.\n"
               "\n"
               "An MML source named as the output is replaced only when its first line is the\n"
               "comment that import writes, so importing again works; --force replaces one of\n"
               "your own.\n"
               "\n"
               "  --grid N         the grid as a note value: {} (the default) a 1/{} note,\n"
               "                   {} ticks; N divides {}\n"
               "  --grid ticks:N   the grid in ticks, 1 to {}\n"
               "  --channels LIST  the MIDI channels to read, 1 to 16, in order of preference\n"
               "                   (1,2,3); all but the drums (10) when not given\n"
               "  --bars A-B       bars A to B only, each channel starting from the tempo in\n"
               "                   force at bar A\n"
               "  --meter N/D      bars of N beats of a 1/D note throughout, whatever the\n"
               "                   file's time signatures say\n"
               "  --volume exact   a V for every velocity as it is, not only where the\n"
               "                   dynamics change\n"
               "\n",
               {WHOLE_NOTE, CODE_AREA, DEFAULT_GRID_VALUE, DEFAULT_GRID_VALUE, DEFAULT_GRID_TICKS,
                WHOLE_NOTE, LONGEST_GRID},
               true},
    Subcommand{"lsp", "[--stdio]",
               "Runs the language server for editors on standard input and output: the\n"
               "errors and warnings of 'kvmtool check' as you type, what a note, rest,\n"
               "command or definition becomes on hover, and the channels and table entries\n"
               "as the outline. Status 0 after the editor's shutdown and exit, 1 otherwise.\n"
               "\n"
               "  --stdio    accepted and ignored: standard input and output are the channel\n"},
};

// The edit distance of two words, a swap of neighbours counting as one edit.
std::size_t distance(std::string_view a, std::string_view b) {
  // d[i][j] is the number of edits between the first i letters of `a` and the first j of `b`. The
  // extra row and column stand for the empty beginnings, which keeps the index i - 1 valid below.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  // Against an empty word each letter costs one edit, so the borders simply count up.
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      // The cheapest of dropping a letter of `a`, adding one of `b`, or going on from both words
      // one letter shorter, which is free when the letters agree.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // Two neighbouring letters that changed places cost one edit instead of two: "chekc" is 1
      // away from "check". The test on i and j comes first, as the letters two back do not exist
      // before that.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// " (did you mean 'check'?)" for the nearest of `known`, or nothing when none
// is near enough to be what was meant: two edits at most, and fewer than half
// of the word's letters.
std::string did_you_mean(std::string_view word, const std::vector<std::string_view>& known) {
  constexpr std::size_t MOST_EDITS = 2;
  std::string_view nearest;
  // Starts one above the limit, so the plain "less than" below both enforces the limit and keeps
  // the first of equally near candidates.
  std::size_t best = MOST_EDITS + 1;
  for (std::string_view candidate : known) {
    const std::size_t edits = distance(word, candidate);
    // The second condition keeps short words from matching almost anything. "wva" has 3 letters
    // and is 1 edit from "wav", and 2 < 3 lets it through; a word of 2 letters with 1 edit fails,
    // as 2 < 2 is false. Two edits need a word of at least 5 letters.
    if (edits < best && 2 * edits < word.size()) {
      best = edits;
      nearest = candidate;
    }
  }
  // No candidate was near enough. The empty result lets callers append this to their message
  // without asking first.
  if (nearest.empty()) return {};
  return " (did you mean '" + std::string(nearest) + "'?)";
}

// The options a synopsis names: each "[-..." up to its first blank or "]".
std::vector<std::string_view> options_of(std::string_view synopsis) {
  // For "[--json] <song_file|mml_file>" the bracket is at 0 and the closing one at 7, so six
  // characters from 1 on are taken: "--json". Operands in angle brackets are passed over. The
  // views point into the synopsis, which must outlive them.
  std::vector<std::string_view> options;
  for (std::size_t at = synopsis.find("[-"); at != std::string_view::npos;
       at = synopsis.find("[-", at + 1)) {
    const std::size_t end = synopsis.find_first_of(" ]", at + 1);
    options.push_back(synopsis.substr(at + 1, end - at - 1));
  }
  return options;
}

// The names for suggestions. "help" is not in the table; dispatch adds it, and the reserved place
// is for that. help() uses the list as it is.
std::vector<std::string_view> subcommand_names() {
  std::vector<std::string_view> names;
  names.reserve(SUBCOMMANDS.size() + 1);  // and "help"
  for (const Subcommand& subcommand : SUBCOMMANDS) names.push_back(subcommand.name);
  return names;
}

// Returns a pointer into the static table, good for the whole run, or null for a name it lacks. An
// empty name is never found, which run_kvmtool relies on for mistakes that belong to no
// subcommand.
const Subcommand* find_subcommand(std::string_view name) {
  for (const Subcommand& subcommand : SUBCOMMANDS) {
    if (subcommand.name == name) return &subcommand;
  }
  return nullptr;
}

std::string version_line() {
  return "kvmtool " + version_text() + " (kvmc MML compiler for 'Kestrova')\n";
}

// Shown both at the top of the overall help and under a usage mistake that names no subcommand, so
// it ends in a newline and says nothing about success or failure.
std::string usage_text() {
  std::string text = "usage: kvmtool <subcommand> [options] <file>...\n";
  for (const Subcommand& subcommand : SUBCOMMANDS) {
    text += "       kvmtool " + std::string(subcommand.name) + " " +
            std::string(subcommand.synopsis) + "\n";
  }
  text += "       kvmtool help [<subcommand>] | --help | --version\n";
  return text;
}

// Joins the synopsis, the help with its numbers filled in, and the common text on output files.
std::string help_text(const Subcommand& subcommand) {
  std::string text = "usage: kvmtool " + std::string(subcommand.name) + " " +
                     std::string(subcommand.synopsis) + "\n\n" +
                     fill_in(subcommand.help, subcommand.numbers) +
                     std::string(subcommand.writes_file ? OUTPUT_HELP : "");
  // The codes are listed from warning_names(), the same list warning_code checks against, so the
  // help shows exactly what -Wno- and -Werror= accept.
  if (subcommand.name == "check") {
    text += "\nWarning codes:\n";
    for (std::string_view name : warning_names()) text += "  " + std::string(name) + "\n";
  }
  return text;
}

std::string overall_help() {
  std::string text = usage_text();
  text +=
      "\nTools for MML sources and the song files kvmc writes. 'kvmtool help <subcommand>'\n"
      "tells more about each. Exit status: 0 when all is well, 1 when a file has an\n"
      "error or cannot be read, 2 for a mistake on the command line.\n\n";
  // The help of midi and wav sends the reader to --help for these conventions, so they have to
  // stay part of this text.
  text += preview::CONVENTIONS;
  return text;
}

// Splits options (up to "--") from operands; `accept` takes each option.
Arguments operands_of(const Arguments& arguments, std::string_view subcommand,
                      const std::function<bool(std::string_view)>& accept) {
  // The operands keep their order, which matters to the subcommands that take an input first and
  // an output second.
  Arguments operands;
  bool options_end = false;
  for (std::string_view argument : arguments) {
    // Only the first "--" is swallowed. Behind it everything is an operand, so a file named
    // "-x.mml" can be given, and so can a second "--".
    if (!options_end && argument == "--") {
      options_end = true;
    } else if (!options_end && argument.size() > 1 && argument[0] == '-') {
      // `accept` returns false for an option it does not know, and that becomes the usage mistake
      // here. It may also throw one itself, as check's does for a wrong warning code.
      if (!accept(argument)) {
        const Subcommand* known = find_subcommand(subcommand);
        throw UsageError{"unknown option '" + std::string(argument) + "'" +
                             (known != nullptr ? did_you_mean(argument, options_of(known->synopsis))
                                               : std::string()),
                         subcommand};
      }
    } else {
      operands.push_back(argument);
    }
  }
  return operands;
}

// The warning code behind "-Wno-" or "-Werror=", which must be one check has.
std::string warning_code(std::string_view option, std::string_view code) {
  // Checking the code here turns a misspelt one into a usage mistake; otherwise it would match no
  // warning and silently do nothing.
  const std::vector<std::string_view> names = warning_names();
  if (std::find(names.begin(), names.end(), code) == names.end()) {
    throw UsageError{"unknown warning code '" + std::string(code) + "' in '" + std::string(option) +
                         "'" + did_you_mean(code, names),
                     "check"};
  }
  return std::string(code);
}

// "--max-errors N": a count, 0 for no limit.
std::size_t error_count(std::string_view text) {
  // An unsigned count, so from_chars takes no sign and "-1" is refused.
  std::size_t count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  // The whole text must be the number: "5x" stops before its end and is refused, as is a count too
  // large for the type.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    throw UsageError{"--max-errors takes a count (0 for no limit), not '" + std::string(text) + "'",
                     "check"};
  }
  return count;
}

// An option that takes a value, and what it wants ("a number").
struct Valued {
  std::string_view name;
  std::string_view wants;
};

// Takes "NAME VALUE" and "NAME=VALUE" out of `arguments` (up to "--") for
// each of `options`, handing the value to `take`; returns the rest.
Arguments valued_options(const Arguments& arguments, std::string_view subcommand,
                         std::initializer_list<Valued> options,
                         const std::function<void(std::string_view, std::string_view)>& take) {
  // This pass must run before operands_of. In "--max-errors 5 a.mml" it removes the first two
  // words; without it the option would be unknown and the 5 would look like a file.
  Arguments rest;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--") {
      // The "--" itself is handed on too, because operands_of still has to see where the options
      // end.
      rest.insert(rest.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
      break;
    }
    bool taken = false;
    for (const Valued& option : options) {
      const std::string_view name = option.name;
      if (argument == name) {
        // The next word is the value whatever it looks like: "--max-errors --json" tries "--json"
        // as a count and is refused there. Only the end of the line counts as a missing value.
        if (i + 1 == arguments.size()) {
          throw UsageError{std::string(name) + " needs " + std::string(option.wants), subcommand};
        }
        // Steps past the value, so the outer loop does not see it again. `argument` is a copy of
        // the view and still holds the option's name.
        take(name, arguments[++i]);
        taken = true;
      } else if (argument.size() > name.size() && argument.starts_with(name) &&
                 argument[name.size()] == '=') {
        // The "=" must follow the name directly, so "--rates=1" is not taken for "--rate". Nothing
        // behind the "=" hands over an empty value, and `take` has to judge it.
        take(name, argument.substr(name.size() + 1));
        taken = true;
      }
    }
    if (!taken) rest.push_back(argument);
  }
  return rest;
}

// "--meter N/D" of check and roll.
Meter meter_of(std::string_view text, std::string_view subcommand) {
  // The one place where a meter option is read, shared by check, roll and import. `subcommand`
  // only decides whose usage is printed under the message.
  const auto meter = parse_meter(text);
  if (!meter) {
    throw UsageError{
        "--meter takes " + std::string(METER_FORM) + ", not '" + std::string(text) + "'",
        subcommand};
  }
  return *meter;
}

int check(const Arguments& arguments, TextOut& out, TextOut& err) {
  CheckOptions options;
  // The options with values go first and the plain flags second, each pass working on what the one
  // before left over. An option given twice keeps its last value.
  const Arguments rest =
      valued_options(arguments, "check", {{"--max-errors", "a number"}, {"--meter", "N/D"}},
                     [&](std::string_view option, std::string_view value) {
                       if (option == "--meter") {
                         options.meter = meter_of(value, "check");
                       } else {
                         options.max_errors = error_count(value);
                       }
                     });
  const Arguments files = operands_of(rest, "check", [&](std::string_view option) {
    // Assigns and returns in one: the value of the assignment is true, which tells operands_of
    // that the option was taken.
    if (option == "--json") return options.json = true;
    if (option == "--fix") return options.fix = true;
    if (option == "--dry-run") return options.dry_run = true;
    // An exact match, so "-Werror=CODE" goes on to its own branch below.
    if (option == "-Werror") return options.warnings_are_errors = true;
    if (option.starts_with("-Wno-")) {
      // 5 is the length of "-Wno-", and 8 below that of "-Werror=". Both options may be repeated,
      // and each adds one code to its list.
      options.silenced.push_back(warning_code(option, option.substr(5)));
      return true;
    }
    if (option.starts_with("-Werror=")) {
      options.as_errors.push_back(warning_code(option, option.substr(8)));
      return true;
    }
    return false;
  });
  if (files.empty()) throw UsageError{"no MML file given", "check"};
  // Both would use standard output, one for the diff and the other for the JSON document. These
  // checks wait until all options are read, so their order on the command line does not matter.
  if (options.fix && options.json) throw UsageError{"--fix prints a diff, not JSON", "check"};
  if (options.dry_run && !options.fix) throw UsageError{"--dry-run goes with --fix", "check"};
  // Turns the views into strings of the options' own.
  options.files.assign(files.begin(), files.end());
  return run_check(options, out, err);
}

int dump(const Arguments& arguments, TextOut& out, TextOut& err) {
  DumpOptions options;
  const Arguments files = operands_of(arguments, "dump", [&](std::string_view option) {
    // The comparison comes first, so the flag is set only by "--json"; for anything else the
    // result is false and the option is refused.
    return option == "--json" && (options.json = true);
  });
  if (files.size() != 1) throw UsageError{"give exactly one file", "dump"};
  options.file = std::string(files.front());
  return run_dump(options, out, err);
}

// "--rate N" of wav: samples per second in the range the synthesizer takes.
int sample_rate(std::string_view text, std::string_view subcommand) {
  int rate = 0;
  // A sign is read here, unlike in error_count, but the lower bound then refuses a negative rate.
  // Both bounds are themselves allowed.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
  if (error != std::errc() || end != text.data() + text.size() ||
      rate < preview::LOWEST_SAMPLE_RATE || rate > preview::HIGHEST_SAMPLE_RATE) {
    throw UsageError{"--rate takes " + std::to_string(preview::LOWEST_SAMPLE_RATE) + " to " +
                         std::to_string(preview::HIGHEST_SAMPLE_RATE) +
                         " samples per second, not '" + std::string(text) + "'",
                     subcommand};
  }
  return rate;
}

// midi, wav and roll: an input and an output file, and --force; wav also
// takes --rate N, roll --meter N/D (each also as NAME=VALUE).
int preview_command(std::string_view name, const Arguments& arguments, TextOut& out, TextOut& err) {
  PreviewOptions options;
  // The three lists are named because an initializer_list does not own its elements: the choice
  // below copies only the handle, and the named lists keep the elements alive during the call.
  const std::initializer_list<Valued> none = {};
  const std::initializer_list<Valued> rate = {{"--rate", "a number"}};
  const std::initializer_list<Valued> meter = {{"--meter", "N/D"}};
  // Each name gets only its own options. "--rate" given to roll stays in the rest, and operands_of
  // refuses it as unknown.
  const Arguments rest = valued_options(arguments, name,
                                        name == "wav"    ? rate
                                        : name == "roll" ? meter
                                                         : none,
                                        [&](std::string_view option, std::string_view value) {
                                          // Telling the two apart by one test is enough, since no
                                          // other option is in the lists above. A third would need
                                          // its own branch, or it would be read as a meter.
                                          if (option == "--rate") {
                                            options.rate = sample_rate(value, name);
                                          } else {
                                            options.meter = meter_of(value, name);
                                          }
                                        });
  const Arguments files = operands_of(rest, name, [&](std::string_view option) {
    return option == "--force" && (options.force = true);
  });
  // The first file is read and the second written, so a missing or extra name is refused before
  // anything is opened.
  if (files.size() != 2) throw UsageError{"give an input file and an output file", name};
  options.input = std::string(files[0]);
  options.output = std::string(files[1]);
  if (name == "midi") return run_midi(options, out, err);
  if (name == "wav") return run_wav(options, out, err);
  // Whatever is neither midi nor wav ends up as roll, so dispatch must send only these three names
  // here.
  return run_roll(options, out, err);
}

// "--grid N": a 1/N note, N dividing a whole note's ticks; "--grid ticks:N": N ticks.
std::int64_t grid_of(std::string_view text) {
  constexpr std::string_view TICKS = "ticks:";
  // The prefix decides how the number is meant. With a whole note of 192 ticks, "16" is a 1/16
  // note and gives 12, while "ticks:16" gives 16.
  const bool in_ticks = text.starts_with(TICKS);
  const std::string_view digits = in_ticks ? text.substr(TICKS.size()) : text;
  int number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // Zero must be ruled out here, before the remainder below divides by the number.
  const bool read = error == std::errc() && end == digits.data() + digits.size() && number > 0;
  if (in_ticks && read && number <= event::LONGEST_LENGTH) return number;
  // Only a divisor of the whole note gives a grid of whole ticks. With 192 ticks, 5 leaves a
  // remainder of 2 and falls through to the error.
  if (!in_ticks && read && event::WHOLE_NOTE_TICKS % number == 0) {
    return event::WHOLE_NOTE_TICKS / number;
  }
  throw UsageError{fill_in("--grid takes a note value that divides {} ({}: a 1/{} note) or ticks:N "
                           "with N from 1 to {}, not '",
                           {WHOLE_NOTE, DEFAULT_GRID_VALUE, DEFAULT_GRID_VALUE, LONGEST_GRID}) +
                       std::string(text) + "'",
                   "import"};
}

// "--channels 1,2,3": MIDI channels 1..16, each once.
std::vector<int> channels_of(const std::string_view list) {
  std::vector<int> channels;
  // `text` shrinks as the items are read, while `list` stays whole for the message.
  std::string_view text = list;
  while (true) {
    const std::size_t comma = text.find(',');
    // Without a comma the count is npos and the item is all that is left. An empty list, or a
    // comma at the end, gives an empty item, which from_chars refuses.
    const std::string_view item = text.substr(0, comma);
    int channel = 0;
    const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), channel);
    if (error != std::errc() || end != item.data() + item.size() || channel < 1 ||
        channel > preview::MIDI_CHANNELS ||
        std::find(channels.begin(), channels.end(), channel) != channels.end()) {
      throw UsageError{"--channels takes MIDI channels 1 to 16, each once, as in 1,2,3, not '" +
                           std::string(list) + "'",
                       "import"};
    }
    // The order given is kept, not sorted, because it is the order of preference.
    channels.push_back(channel);
    if (comma == std::string_view::npos) return channels;
    text.remove_prefix(comma + 1);
  }
}

// "--bars A-B": bars A to B, counted from 1, A no later than B.
import::BarRange bars_of(std::string_view text){const std::size_t dash = text.find('-');
// Returns 0 for anything but a whole number, so one range check below covers bad digits and bad
// bars alike.
auto number = [](std::string_view digits) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return error == std::errc() && end == digits.data() + digits.size() ? value : 0;
};
// A text without a dash becomes 0-0, which the check below refuses. "9-16" is split at the first
// dash into 9 and 16; "-5" has nothing in front of the dash, so its first bar is 0 and it is
// refused too.
const import::BarRange range =
    dash == std::string_view::npos
        ? import::BarRange{0, 0}
        : import::BarRange{number(text.substr(0, dash)), number(text.substr(dash + 1))};
if (range.first < 1 || range.last < range.first) {
  throw UsageError{
      "--bars takes A-B, bars counted from 1 with A no later than B, as in 9-16, "
      "not '" +
          std::string(text) + "'",
      "import"};
}
return range;
}  // namespace

int import_command(const Arguments& arguments, TextOut& out, TextOut& err) {
  // Import has a loop of its own in place of valued_options, because it also records the options
  // in the order given. What it does not know goes to `rest`, where operands_of tells files from
  // unknown options.
  ImportCommandOptions options;
  Arguments rest;
  std::string given;  // the options as given, for the comment at the top of the source
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--") {
      rest.insert(rest.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
      break;
    }
    // Handled before the recording below, so --force never appears in the recorded text.
    if (argument == "--force") {
      options.force = true;
      continue;
    }
    // The part before "=", or the whole word when there is none. Comparing the whole name keeps
    // "--grids=16" from passing as "--grid".
    std::string_view name = argument.substr(0, argument.find('='));
    if (name != "--grid" && name != "--channels" && name != "--bars" && name != "--volume" &&
        name != "--meter") {
      rest.push_back(argument);
      continue;
    }
    std::string_view value;
    // A shorter name means there was an "=", and the value starts one character behind it; it may
    // be empty. Otherwise the next word is taken and skipped by the loop.
    if (name.size() < argument.size()) {
      value = argument.substr(name.size() + 1);
    } else if (i + 1 < arguments.size()) {
      value = arguments[++i];
    } else {
      throw UsageError{std::string(name) + " needs a value", "import"};
    }
    if (name == "--grid") {
      options.import.grid = grid_of(value);
    } else if (name == "--bars") {
      options.import.bars = bars_of(value);
    } else if (name == "--meter") {
      options.import.meter = meter_of(value, "import");
    } else if (name == "--volume") {
      if (value != "exact" && value != "grouped") {
        throw UsageError{"--volume takes exact or grouped, not '" + std::string(value) + "'",
                         "import"};
      }
      options.import.volumes = value == "exact" ? import::Volumes::EXACT : import::Volumes::GROUPED;
    } else {
      // The only name left is "--channels", as the test above let just five names through. A sixth
      // needs a branch before this one.
      options.import.channels = channels_of(value);
    }
    // Reached only when the value was accepted. Both spellings are recorded alike, so "--grid=16
    // --bars 9-16" becomes "--grid 16 --bars 9-16". An option given twice is recorded twice,
    // though its last value counts.
    given += (given.empty() ? "" : " ") + std::string(name) + " " + std::string(value);
  }
  // Every option import knows has been taken out by now, so whatever still starts with a dash is
  // unknown, and the function accepts none.
  const Arguments files = operands_of(rest, "import", [](std::string_view) { return false; });
  if (files.size() != 2) throw UsageError{"give a MIDI file and an MML file to write", "import"};
  options.input = std::string(files[0]);
  options.output = std::string(files[1]);
  options.import.options_text = given;
  return run_import(options, out, err);
}

int lsp(const Arguments& arguments, TextOut& out) {
  // Clients may say "--stdio"; there is no other channel to choose.
  const Arguments operands =
      operands_of(arguments, "lsp", [](std::string_view option) { return option == "--stdio"; });
  if (!operands.empty()) throw UsageError{"lsp takes no file", "lsp"};
  // Usage mistakes are found before the server starts, so they can still be printed as for any
  // other subcommand.
  return run_lsp(out);
}

int help(const Arguments& arguments, TextOut& out) {
  // "kvmtool help", "--help" and "-h" all end up here, the last two by way of an empty argument
  // list from dispatch.
  if (arguments.empty()) {
    out << overall_help();
    return EXIT_OK;
  }
  const Subcommand* subcommand = find_subcommand(arguments.front());
  if (subcommand == nullptr || arguments.size() > 1) {
    throw UsageError{
        "no help for '" + std::string(arguments.front()) + "'" +
            (subcommand == nullptr ? did_you_mean(arguments.front(), subcommand_names())
                                   : std::string()),
        {}};
  }
  out << help_text(*subcommand);
  return EXIT_OK;
}

int dispatch(const Arguments& arguments, TextOut& out, TextOut& err) {
  // Has to come before front() and begin() + 1, which both need at least one argument.
  if (arguments.empty()) throw UsageError{"no subcommand given", {}};
  const std::string_view name = arguments.front();
  const Arguments rest(arguments.begin() + 1, arguments.end());
  // What follows --help or --version is ignored, while "help" passes its arguments on and judges
  // them.
  if (name == "--help" || name == "-h") return help({}, out);
  if (name == "--version") {
    out << version_line();
    return EXIT_OK;
  }
  if (name == "help") return help(rest, out);
  if (name == "check") return check(rest, out, err);
  if (name == "dump") return dump(rest, out, err);
  // The name goes along because one function serves midi, wav and roll and chooses by it.
  if (name == "midi") return preview_command(name, rest, out, err);
  if (name == "wav") return preview_command(name, rest, out, err);
  if (name == "roll") return preview_command(name, rest, out, err);
  if (name == "import") return import_command(rest, out, err);
  if (name == "lsp") return lsp(rest, out);
  // The test for an empty name protects name[0], since a shell can pass an empty argument. Such a
  // name goes on to the last error, and did_you_mean offers nothing for it.
  if (!name.empty() && name[0] == '-') {
    throw UsageError{
        "unknown option '" + std::string(name) + "'" + did_you_mean(name, {"--help", "--version"}),
        {}};
  }
  // "help" is a word the user may have misspelt too, so it joins the candidates here: "hlep" is
  // one swap away from it.
  std::vector<std::string_view> names = subcommand_names();
  names.emplace_back("help");
  throw UsageError{"unknown subcommand '" + std::string(name) + "'" + did_you_mean(name, names),
                   {}};
}

}  // namespace kvmc::tool

int run_kvmtool(std::span<const char* const> arguments, TextOut& out, TextOut& err) {
  // Makes views of the caller's strings without copying them. An error may carry such a view, so
  // the strings must last until the message is printed.
  const Arguments words(arguments.begin(), arguments.end());
  try {
    // The status of the subcommand is passed on as it is; only usage mistakes are turned into a
    // status here.
    return dispatch(words, out, err);
  } catch (const UsageError& error) {
    err << "kvmtool: " << error.message << "\n";
    const Subcommand* subcommand = find_subcommand(error.subcommand);
    // One line for the subcommand at fault, or the full list when the mistake belongs to none.
    // Both go to `err`, which keeps standard output free for results.
    err << (subcommand != nullptr ? "usage: kvmtool " + std::string(subcommand->name) + " " +
                                        std::string(subcommand->synopsis) + "\n"
                                  : usage_text());
    return EXIT_USAGE;
  }
}

}  // namespace kvmc::tool

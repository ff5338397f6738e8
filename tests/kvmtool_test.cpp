// kvmtool: check's positions, warnings, caret and summary; dump's text and
// JSON; the command line's help, version and usage mistakes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

#include "compile/compile.hpp"
#include "inspect/check.hpp"
#include "inspect/fix.hpp"
#include "kvmtool/files.hpp"
#include "kvmtool/kvmtool.hpp"
#include "output_cases.hpp"
#include "report/check_json.hpp"
#include "support/error.hpp"
#include "test_support.hpp"
#include "tool_run.hpp"

namespace kvmc {
namespace {

using test::run_tool;
using test::ToolRun;

// The span owns nothing and only looks at the caller's characters, so the text has to outlive
// whatever reads through it. A string built inside a call, as many cases below do, lives until the
// end of that full expression, which covers the compile itself.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return test::as_bytes(text);
}

// "line:column severity code: message" for each diagnostic of a source.
// Each finding as "line:column severity code: message". The cases write short
// channels without an "l"; the warning for that has its own table and is left
// out here unless asked for.
std::vector<std::string> findings(std::string_view source, bool default_length_too = false) {
  std::vector<std::string> lines;
  // The range is a member of the report that the call returns; binding it keeps the whole
  // temporary report alive until the loop ends. The order is the one annotate_source gives, and
  // the cases compare it as it stands, so a change of order there shows up in many tables here.
  for (const Diagnostic& d : annotate_source(bytes_of(source)).diagnostics) {
    if (d.finding == Finding::NO_DEFAULT_LENGTH && !default_length_too) continue;
    // Whatever is not an ERROR is printed as a warning. A finding tied to no place in the source,
    // such as a count of unshown warnings or a whole-file error, comes out with the position 0:0,
    // and the tables rely on that spelling.
    lines.push_back(std::to_string(d.where.line) + ":" + std::to_string(d.where.column) + " " +
                    (d.severity == Severity::ERROR ? "error " : "warning ") +
                    std::string(name_of(d.finding)) + ": " + d.message);
  }
  return lines;
}

// Each fix: the source before, the finding it mends, the source after its
// first fix is made (empty: the finding has no fix), whether it is the sound
// mend; and the source after compiles without that finding.
TEST(Fixes, EachMendTable) {
  // Written out, this passage needs 2 bytes for l4, 2 x 600 bytes for the notes at the default
  // length and 1 for the end marker: 1203 bytes where a channel holds 1024. The mend would itself
  // fail to compile, so none may be offered.
  const std::string long_repeat = "#0 l4 [" + std::string(600, 'c') + "]2\n";
  // A row names the finding by its code, as one source may give several. The flag stands last and
  // defaults to true, so only the rows whose mend is a guess have to spell it out.
  struct Case {
    const char* label;
    std::string before;
    std::string code;
    std::string after;
    bool preferred = true;
  };
  // The lengths follow from a whole note of 192 ticks. c4^8 is 48 + 24 = 72, which a dot can
  // write; c4^16 is 48 + 12 = 60, which no dotted length gives, so it becomes %60. c4 with a ^4
  // behind v9 is 96, so the note turns into c2 and the tie is cut out where it stood, leaving its
  // blank. c%4090^8 would be 4114 ticks, past the 4095 that 12 bits hold, so it gets no fix.
  const std::vector<Case> cases = {
      {"a tie: a dotted length", "#0 l4 c4^8\n", "tie-dropped", "#0 l4 c4.\n"},
      {"a tie: ticks", "#0 l4 c4^16\n", "tie-dropped", "#0 l4 c%60\n"},
      {"a tie behind a blank", "#0 l4 c+4 ^8 d\n", "tie-dropped", "#0 l4 c+4. d\n"},
      {"a tie behind another command", "#0 l4 c4 v9 ^4\n", "tie-dropped", "#0 l4 c2 v9 \n"},
      {"a tie behind a note without length: the player's choice", "#0 l4 c^8\n", "tie-dropped", ""},
      {"a tie past the longest length", "#0 l4 c%4090^8\n", "tie-dropped", ""},
      {"CR LF kept", "#0 l4 c4^8\r\nd\r\n", "tie-dropped", "#0 l4 c4.\r\nd\r\n"},
      {"a byte-order mark kept", "\xEF\xBB\xBF#0 l4 c4^8\n", "tie-dropped",
       "\xEF\xBB\xBF#0 l4 c4.\n"},
      {"a sharp behind the length", "#0 l4 c4# d\n", "compile-error", "#0 l4 c#4 d\n"},
      {"a plus behind dots", "#0 l4 f8.+\n", "compile-error", "#0 l4 f+8.\n"},
      {"a flat behind a sharp note's length", "#0 l4 e+8-\n", "compile-error", "#0 l4 e+-8\n"},
      {"a sharp behind a rest", "#0 l4 r4#\n", "compile-error", ""},
      {"a channel line without its #", "1 l4 c d e\n", "skipped-line", "#1 l4 c d e\n"},
      {"a digit that is no channel", "5 l4 c d\n", "skipped-line", ""},
      {"a repeat", "#0 l4 [d e]2 f\n", "compile-error", "#0 l4 d e d e f\n"},
      {"a repeat with a part left out of the last pass", "#0 l4 [c d / e]3\n", "compile-error",
       "#0 l4 c d e c d e c d\n"},
      {"nested repeats, the count behind the [", "#0 l4 [3 c [d]2]\n", "compile-error",
       "#0 l4 c d d c d d c d d\n"},
      {"a repeat without a count", "#0 l4 [d e]\n", "compile-error", ""},
      {"a repeat too long written out", long_repeat, "compile-error", ""},
      {"an octave out of range: a guess", "#0 l4 o9 c\n", "compile-error", "#0 l4 o8 c\n", false},
      {"a volume out of range: a guess", "#0 l4 v99 c\n", "volume-range", "#0 l4 v20 c\n", false},
      {"a negative volume: a guess", "#0 l4 V-3 c\n", "volume-range", "#0 l4 V0 c\n", false},
      {"a quantize out of range: a guess", "#0 l4 q9 c\n", "quantize-range", "#0 l4 q8 c\n", false},
      {"a channel begun without l: a guess", "#0 c d\n#0 e\n", "no-default-length",
       "#0 l4 c d\n#0 e\n", false},
      {"MML behind a definition", "@1 y0 q3E o4 a8\n#0 l4 c\n", "definition-text-ignored",
       "@1 ; y0 q3E o4 a8\n#0 l4 c\n"},
      {"a name behind a definition: a guess", "@A2 strings\n#0 l4 c\n", "definition-text-ignored",
       "@A2 ; strings\n#0 l4 c\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const AnnotatedSource annotated = annotate_source(bytes_of(c.before));
    // The search goes by code rather than by index, since a source may carry other findings ahead
    // of the one the row is about. It takes the first with that code, so a row should hold its
    // mistake once or have the interesting one come first.
    const auto found =
        std::find_if(annotated.diagnostics.begin(), annotated.diagnostics.end(),
                     [&](const Diagnostic& d) { return name_of(d.finding) == c.code; });
    // This has to be fatal: the iterator is dereferenced below, and the end iterator must not be.
    // A failed ASSERT leaves the test function, so the rows behind a failing one do not run.
    ASSERT_NE(found, annotated.diagnostics.end());
    // An empty result stands for a finding that must offer nothing. Asking for the front title is
    // no problem when there are no fixes, because gtest evaluates the streamed text only when the
    // expectation has failed, and then there is at least one.
    if (c.after.empty()) {
      EXPECT_TRUE(found->fixes.empty()) << found->fixes.front().title;
      continue;
    }
    ASSERT_FALSE(found->fixes.empty());
    const Fix& fix = found->fixes.front();
    EXPECT_EQ(fix.preferred, c.preferred) << fix.title;
    // The edits refer to places in the source they were computed from, so they are applied to the
    // row's first text and not to a source changed in between. Comparing the whole result also
    // pins what has to stay put, such as CR LF ends and a byte-order mark.
    EXPECT_EQ(apply_edits(bytes_of(c.before), fix.edits), c.after) << fix.title;
    // The mended text goes through the compiler again, as an expected text alone could hold a mend
    // that reads well and does not compile.
    const AnnotatedSource fixed = annotate_source(bytes_of(c.after));
    EXPECT_FALSE(fixed.has_error()) << c.after;
    // Both code and position have to match for the mend to count as failed. The same code
    // elsewhere in the mended source is allowed, as one fix answers for one place only.
    EXPECT_TRUE(std::none_of(fixed.diagnostics.begin(), fixed.diagnostics.end(),
                             [&](const Diagnostic& d) {
                               return name_of(d.finding) == c.code && d.where == found->where;
                             }))
        << c.after;
  }
}

TEST(Fixes, TitlesSayWhatTheSongBecomes) {
  const AnnotatedSource tie = annotate_source(bytes_of("#0 l4 c4^8\n"));
  // The source sets l4 so that the missing default length adds no warning of its own; the tie is
  // then the one finding, and index 0 below is surely it.
  ASSERT_EQ(tie.diagnostics.size(), 1u);
  EXPECT_EQ(tie.diagnostics[0].fixes.at(0).title,
            "write c4.: c then plays 72 ticks, as the tie meant");
  const AnnotatedSource sharp = annotate_source(bytes_of("#0 l4 c4#\n"));
  EXPECT_EQ(sharp.diagnostics.at(0).fixes.at(0).title,
            "write c#4: the accidental follows the letter");
  // A repeat that would not fit: no fix, and the note says what it would need.
  const AnnotatedSource repeat =
      annotate_source(bytes_of("#0 l4 [" + std::string(600, 'c') + "]2\n"));
  // The count in the note is the size of the passage after the repeat is unrolled: 2 for l4, 1200
  // for the notes, 1 for the end marker. It tells the reader why no mend is offered, so the number
  // has to include all three parts.
  EXPECT_EQ(repeat.diagnostics.at(0).note,
            "repeats [ ] and / are not supported: write the passage out; written out, channel 0 "
            "would need 1203 bytes, and a channel holds 1024");
}

// Every preferred fix made, round after round, and never a guess.
TEST(Fixes, FixSourceMakesEverySoundMendAndNoGuess) {
  // Six sound mends are in here: two ties, one accidental behind its length, one repeat, one line
  // without its # and one definition with text behind it. The other two findings, v99 and channel
  // 3 without an l, have only guesses and must come through unchanged.
  const std::string before = "#0 l4 c4^8^16 d4# [e f]2\n0 l4 g\n@1 y0 q3E\n#2 l4 v99 c\n#3 c d\n";
  const FixedSource fixed = fix_source(bytes_of(before));
  // The ties show why rounds are needed. The first round turns c4^8 into c4., 72 ticks; only then
  // does ^16 stand behind a note of known new length, and 72 + 12 = 84 ticks is c4.. in the next
  // round. The repeat likewise stands behind an error on its own line.
  EXPECT_EQ(fixed.text, "#0 l4 c4.. d#4 e f e f\n#0 l4 g\n@1 ; y0 q3E\n#2 l4 v99 c\n#3 c d\n");
  EXPECT_EQ(fixed.fixes, 6u);  // the second tie in a round of its own
  // Running the result through again must find nothing more to do. Without this fixed point a user
  // could call the command twice and get two different files.
  EXPECT_EQ(fix_source(bytes_of(fixed.text)).fixes, 0u);
}

TEST(Fixes, UnifiedDiffOfTheChangedLines) {
  std::string before;
  for (int i = 1; i <= 12; ++i) before += "; " + std::to_string(i) + "\n";
  std::string after = before;
  after.replace(after.find("; 2"), 3, "#2");
  after.replace(after.find("; 11"), 4, "#11");
  EXPECT_EQ(unified_diff(before, after, "s.mml"),
            "--- a/s.mml\n+++ b/s.mml\n"
            "@@ -1,5 +1,5 @@\n ; 1\n-; 2\n+#2\n ; 3\n ; 4\n ; 5\n"
            "@@ -8,5 +8,5 @@\n ; 8\n ; 9\n ; 10\n-; 11\n+#11\n ; 12\n");
  // A last line without a line break is marked on both sides. Without the marker a patch program
  // would add a break that neither text has.
  EXPECT_EQ(unified_diff("a\nb", "a\nc", "t"),
            "--- a/t\n+++ b/t\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n"
            "\\ No newline at end of file\n");
  // Equal texts give no output at all, not even the two file heads; the --fix test leans on this
  // to see that a second run had nothing to mend.
  EXPECT_EQ(unified_diff(before, before, "s.mml"), "");
}

TEST(Check, EveryErrorAtItsToken) {
  const std::string too_many_definitions = [] {
    std::string text;
    for (int i = 0; i < 256; ++i) text += "@1\n";
    return text;
  }();
  struct Case {
    std::string source;
    std::string expected;
  };
  // The three rows about length separate two failures. With 1025 notes the last one does not fit
  // and is named: 3 bytes of line head + 1025 = column 1028. With 1024 notes all fit but the end
  // marker does not; it has no token, so the error goes to column 1 of the channel's last line. In
  // the split row 1000 + 24 notes fill channel 2 and that last line is the third.
  const std::vector<Case> cases = {
      {"#0 c x", "1:6 error compile-error: Invalid MML"},
      {"#0 c t", "1:6 error compile-error: Invalid MML"},
      {"#0 @S1,", "1:4 error compile-error: Invalid MML"},
      {"#0 c0", "1:4 error compile-error: Can't use length 0"},
      {"#0 l1.", "1:4 error compile-error: Invalid parameter(Ln)"},
      {"#0 o9", "1:4 error compile-error: Invalid parameter(On)"},
      {"#0 o1 <", "1:7 error compile-error: Too low octave"},
      {"#0 o8 >", "1:7 error compile-error: Too high octave"},
      {"#0 c [c]", "1:6 error compile-error: Not supported yet!"},
      {"#0 c _", "1:6 error compile-error: Internal error (Unknown status)"},
      {"\n; a comment\n#1\tt", "3:4 error compile-error: Invalid MML"},
      {"#0 " + std::string(1025, 'c'), "1:1028 error compile-error: Channel code too long"},
      {"#0 " + std::string(1024, 'c'), "1:1 error compile-error: Channel code too long"},
      {"#2 " + std::string(1000, 'c') + "\n#1 c\n#2 " + std::string(24, 'c'),
       "3:1 error compile-error: Channel code too long"},
      {too_many_definitions, "256:1 error compile-error: Too many definitions"},
  };
  for (const Case& c : cases) {
    // The trace is cut to 40 characters because some sources run past a thousand and would bury
    // the failure message.
    SCOPED_TRACE(c.source.substr(0, 40));
    // The whole list is compared, so a row also shows that nothing else is told. In the row with
    // channels 2 and 1 the lengths differ widely, and yet no channel-lengths warning joins the
    // error.
    EXPECT_EQ(findings(c.source), std::vector<std::string>{c.expected});
  }
}

TEST(Check, EveryWarningAtItsToken) {
  using namespace std::string_view_literals;
  struct Case {
    // A view made with the sv suffix knows its length, which the rows with a NUL byte need: a
    // plain literal would be measured up to its first NUL, and the part of the source that matters
    // would be lost.
    std::string_view source;
    std::vector<std::string> expected;
  };
  // The bytes in the messages can be worked out. A volume is CB plus its number, so v20 is DF, v21
  // is E0 and v-1 is CA. A note is twice its code, plus 1 when length bytes follow: code 96 gives
  // C0, and code -1 with a length gives -1, which is FF. Numbers too large keep their low bits:
  // 4100 ticks in 12 bits are 4, and 70000 in 16 bits is 70000 - 65536 = 4464. r200 has zero ticks
  // as 192 / 200 is cut to 0.
  const std::vector<Case> cases = {
      {"#0 v20 v21 c",
       {"1:8 warning volume-range: volume 21 is outside 0..20: its byte E0 reads as a "
        "backslash event"}},
      {"#0 v-1",
       {"1:4 warning volume-range: volume -1 is outside 0..20: its byte CA reads as a "
        "Q event"}},
      {"#0 q8 q9",
       {"1:7 warning quantize-range: quantize 9 is outside 0..8: its byte CB reads "
        "as a V event"}},
      {"#0 o8 b b+",
       {"1:9 warning note-range: note code 96 is outside c1..b8 (0..95): its byte C0 reads as a "
        "T event"}},
      {"#0 o1 c-4",
       {"1:7 warning note-range: note code -1 is outside c1..b8 (0..95): its byte FF reads as "
        "the end marker"}},
      {"#0 o1 d c c+",
       {"1:9 warning note-reads-as-rest-or-w: note code 0 is written like a rest: the player "
        "reads it so",
        "1:11 warning note-reads-as-rest-or-w: note code 1 is written like a W event: the "
        "player reads it so"}},
      {"#0 c%4095 c%4096 c%4100",
       {"1:11 warning length-wraps: a length of 4096 ticks does not fit 12 bits: it plays as 0 "
        "ticks",
        "1:18 warning length-wraps: a length of 4100 ticks does not fit 12 bits: it plays as 4 "
        "ticks"}},
      {"#0 c%1 c%0 r200 l%0",
       {"1:8 warning length-zero-ticks: a note of zero ticks",
        "1:12 warning length-zero-ticks: a rest of zero ticks",
        "1:17 warning length-zero-ticks: a default length of zero ticks"}},
      {"#0 c%-5 c",
       {"1:4 warning length-negative: a length of -5 ticks is written without length bytes: it "
        "plays the default length"}},
      {"#0 t65535 t-32768 t65536 s-32769 \\70000",
       {"1:19 warning operand-range: tempo 65536 does not fit 16 bits: it is written as 0",
        "1:26 warning operand-range: S -32769 does not fit 16 bits: it is written as 32767",
        "1:34 warning operand-range: \\ 70000 does not fit 16 bits: it is written as 4464"}},
      {"#3 c\n#4 c\n# x",
       {"2:1 warning skipped-channel-line: line skipped: \"#\" is not followed by a channel 0 "
        "to 3",
        "3:1 warning skipped-channel-line: line skipped: \"#\" is not followed by a channel 0 "
        "to 3"}},
      {"@1\n@A\n  @X1\n@-1\n@P2",
       {"1:1 warning no-channel-lines: no channel lines (#0 to #3): the song is empty",
        "2:1 warning skipped-definition-line: line skipped: \"@\" makes no W, A or P entry here",
        "3:3 warning skipped-definition-line: line skipped: \"@\" makes no W, A or P entry here",
        "4:1 warning skipped-definition-line: line skipped: \"@\" makes no W, A or P entry "
        "here"}},
      {"#0 c\n#1 c c\n#1 r",
       {"1:1 warning channel-lengths: channels differ in length: channel "
        "0 48 ticks, channel 1 144 ticks"}},
      // In order of place, whichever rule finds them: a skipped line between
      // tokens, the channel lengths at an early line, two at one place in the
      // order they are found.
      {"#1 c\n#0 c & c\nc d e\n#0 c &",
       {"1:1 warning channel-lengths: channels differ in length: channel 0 144 ticks, channel 1 "
        "48 ticks",
        "2:6 warning skipped-character: '&' is skipped: it means nothing here",
        "3:1 warning skipped-line: line skipped: only #0 to #3, @ and ; lines are read",
        "4:6 warning skipped-character: '&' is skipped: it means nothing here"}},
      {"c d e",
       {"1:1 warning skipped-line: line skipped: only #0 to #3, @ and ; lines are read",
        "1:1 warning no-channel-lines: no channel lines (#0 to #3): the song is empty"}},
      {"#0 l8 c c c c c c\n#1 c4 \"q8 v20 o1 d o8 b", {}},
      // Not one channel line: the song is empty. "#2" alone is a channel.
      {"", {"1:1 warning no-channel-lines: no channel lines (#0 to #3): the song is empty"}},
      {"; only a comment\nc d e\n",
       {"1:1 warning no-channel-lines: no channel lines (#0 to #3): the song is empty",
        "2:1 warning skipped-line: line skipped: only #0 to #3, @ and ; lines are read"}},
      {"#2", {}},
      // The first NUL that the compiler reads, where the reader puts it; one warning only.
      {"#0 c\0 x\n#1 c\0"sv, {"1:5 warning nul-byte: a NUL byte ends the scanning of this line"}},
      {"\xEF\xBB\xBF; a\r\r\0b\n#0 c"sv,
       {"1:4 warning nul-byte: a NUL byte ends the scanning of this line"}},
      {"#0 c\x1A\0"sv, {}},  // nothing behind Ctrl-Z is read
      {"#0 c\n\0\n#0 x"sv,
       {"2:1 warning nul-byte: a NUL byte ends the scanning of this line",
        "3:4 error compile-error: Invalid MML"}},
      {"#0 v21\n#0 c\0"sv,
       {"1:4 warning volume-range: volume 21 is outside 0..20: its byte E0 reads as a backslash "
        "event",
        "2:5 warning nul-byte: a NUL byte ends the scanning of this line"}},
      {"#0 c\0\n#0 v21 x"sv,
       {"1:5 warning nul-byte: a NUL byte ends the scanning of this line",
        "2:4 warning volume-range: volume 21 is outside 0..20: its byte E0 reads as a backslash "
        "event",
        "2:8 error compile-error: Invalid MML"}},
      // A song file, the names swapped: the one error, tied to no line.
      {"ZTKV\x10\x00\x00\x00\x02\x00\x03\x00\x4B\x00\x00\x00#0 c"sv,
       {"0:0 error song-file: this is a song file, not MML"}},
      {"ZTKV\n#0 c",  // text that merely begins like one
       {"1:1 warning skipped-line: line skipped: only #0 to #3, @ and ; lines are read"}},
      // A MIDI or WAV file, as if the compiler imported it; text that begins like one.
      {test::EMPTY_MIDI_FILE,
       {"0:0 error midi-file: this is a MIDI file: kvmtool import reads it"}},
      {test::EMPTY_WAV_FILE, {"0:0 error wav-file: this is a WAV file, not MML"}},
      {"MThd\n#0 c",
       {"1:1 warning skipped-line: line skipped: only #0 to #3, @ and ; lines are read"}},
      // Music that compiles to nothing.
      {"#0 c4^8 d.^%12 ^",
       {"1:6 warning tie-dropped: the tie ^8 is dropped: c plays 48 ticks",
        "1:11 warning tie-dropped: the tie ^%12 is dropped: d plays 72 ticks",
        "1:16 warning tie-dropped: the tie ^ is dropped: d plays 72 ticks"}},
      {"#1 ^4 c\n#0 r4 r4\n#1 c+^4..",
       {"1:4 warning tie-dropped: the tie ^4 is dropped: no note before it",
        "3:6 warning tie-dropped: the tie ^4.. is dropped: c+ plays 48 ticks"}},
      {"#0 c & & ( ) { } ! * k3 p~2 @5 @n1 @s1,2 | ` \"c\" o4 < > \n#0 &",
       {"1:6 warning skipped-character: '&' is skipped: it means nothing here",
        "1:10 warning skipped-character: '(' is skipped: it means nothing here",
        "1:12 warning skipped-character: ')' is skipped: it means nothing here",
        "1:14 warning skipped-character: '{' is skipped: it means nothing here",
        "1:16 warning skipped-character: '}' is skipped: it means nothing here",
        "1:18 warning skipped-character: '!' is skipped: it means nothing here",
        "1:20 warning skipped-character: '*' is skipped: it means nothing here",
        "1:22 warning skipped-character: 'k' is skipped: it means nothing here",
        "1:25 warning skipped-character: 'p' is skipped: it means nothing here",
        "1:29 warning skipped-character: '@' is skipped: it means nothing here",
        "2:4 warning skipped-character: '&' is skipped: it means nothing here"}},
      {"c d e\n  #4 c\n#title\n====\n\n \t\n; comment\n  ;\n#0 c",
       {"1:1 warning skipped-line: line skipped: only #0 to #3, @ and ; lines are read",
        "2:3 warning skipped-channel-line: line skipped: \"#\" is not followed by a channel 0 "
        "to 3",
        "3:1 warning skipped-channel-line: line skipped: \"#\" is not followed by a channel 0 "
        "to 3",
        "4:1 warning skipped-line: line skipped: only #0 to #3, @ and ; lines are read"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // An empty expected list is a real claim, not a row left open: that source must compile
    // without a word. Such rows guard against a warning that fires on ordinary music.
    EXPECT_EQ(findings(c.source), c.expected);
  }
}

// check gives kvmc's verdict and kvmc's bytes, and its first error is
// kvmc's one, message and place.
void expect_agreement(const std::string& text) {
  // Both results start empty, and only one gets filled: the song when the compiler succeeds,
  // message and place when it throws. An empty message therefore stands for success in the checks
  // below.
  std::string expected_message;
  std::vector<std::uint8_t> expected_song;
  SourcePosition expected_where;
  try {
    expected_song = compile_song(text);
  } catch (const FatalError& error) {
    expected_message = std::string(error.message());
    // The compiler's message carries one character at its end that the check's message does not
    // have; it is taken off before the two are compared. This needs a message that is not empty,
    // as pop_back on an empty string is undefined.
    expected_message.pop_back();
    expected_where = error.where();
  }
  const AnnotatedSource report = annotate_source(bytes_of(text));
  // The comparison holds in both outcomes: after an error neither side may have a song, so two
  // empty strings have to meet here. Hex text makes a differing byte readable in the failure
  // output, which raw bytes would not be.
  EXPECT_EQ(test::hex(report.song), test::hex(expected_song));
  EXPECT_EQ(report.has_error(), !expected_message.empty());
  // The pointer is null when the source compiled, and then there is nothing left to compare.
  // Warnings play no part here, since the compiler's exception can carry only its one error.
  if (const Diagnostic* error = report.first_error()) {
    // A song, MIDI or WAV file: check says what it is, kvmc that it cannot read it.
    if (error->finding == Finding::SONG_FILE || error->finding == Finding::MIDI_FILE ||
        error->finding == Finding::WAV_FILE) {
      // The place is not compared for these three kinds. The check ties them to no line, position
      // 0:0, and has a message of its own for each, while the compiler has the same message for
      // all.
      EXPECT_EQ(expected_message, "Can't read MML file");
    } else {
      EXPECT_EQ(error->message, expected_message);
      EXPECT_EQ(error->where, expected_where);
    }
  }
}

TEST(Check, AgreesWithTheCompiler) {
  // The paths are gathered first and compiled afterwards, so that their number can be checked
  // before the loop. A new file in either folder becomes a case without any change here.
  std::vector<std::filesystem::path> sources;
  for (const std::string& folder :
       {std::string(KVMC_FUZZ_DIR) + "/seeds", std::string(KVMC_EXAMPLES_DIR)}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      sources.push_back(entry.path());
    }
  }
  // An empty folder would let the loop below pass without one comparison. The bound turns that
  // into a failure.
  ASSERT_GT(sources.size(), 5u);
  for (const auto& path : sources) {
    SCOPED_TRACE(path.string());
    expect_agreement(test::read_file(path));
  }
}

// Generated sources, many with several mistakes: the first error check
// reports is still the one kvmc stops at.
TEST(Check, FirstErrorIsTheCompilersOnGeneratedSources) {
  // The pieces mix ordinary commands with ones that fail for different reasons: unknown letters,
  // missing numbers, zero or too long lengths, octaves at the edge, repeats. Several on one line
  // make it likely that an error has others behind it, which is where a wrong choice of the first
  // one would show.
  const std::vector<std::string_view> pieces = {"c",  "d4", "e8.", "r",  "l8", "l1.",  "o9",   "o1",
                                                "o8", "<",  ">",   "x",  "t",  "t120", "_",    "[",
                                                "]",  "/",  "c0",  "^8", "&",  "k3",   "@s1,", "v~",
                                                "q9", "c%", " ",   "|",  ";",  "l%300"};
  // Besides the four channels there are heads for definitions, for lines the compiler skips and
  // for no head at all, so that errors can stand between lines that contribute no code.
  const std::vector<std::string_view> heads = {"#0 ", "#1 ", "#2 ", "#3 ", "@", "@A", "x ", ""};
  // The seed is fixed, and mt19937's sequence is laid down by the C++ standard. Picking with %
  // instead of a library distribution keeps the choice the same with every standard library, so a
  // failing n can be met again anywhere.
  std::mt19937 random(19);
  for (int n = 0; n < 300; ++n) {
    std::string text;
    const int lines = 1 + static_cast<int>(random() % 8);
    for (int line = 0; line < lines; ++line) {
      text += heads[random() % heads.size()];
      const int tokens = static_cast<int>(random() % 12);
      // The blank behind each piece keeps neighbours apart, though the compiler may still join
      // some across it, as a ^8 joins the note before it.
      for (int k = 0; k < tokens; ++k) text += std::string(pieces[random() % pieces.size()]) + " ";
      text += "\n";
    }
    // This happens for n = 0, 50, 100 and so on up to 250, six sources in all. 1030 notes pass the
    // 1024 bytes of a channel, an error that random short lines would hardly reach.
    if (n % 50 == 0) text += "#0 " + std::string(1030, 'c') + "\n";  // an overflow, too
    SCOPED_TRACE(text);
    expect_agreement(text);
  }
}

// Behind an error the compile goes on: the rest of the line is skipped, the
// channel goes back to its state before the line, the next lines are read.
TEST(Check, EveryMistakeInOneRun) {
  std::string full_tables;
  for (int i = 0; i < 257; ++i) full_tables += "@1\n@A1\n";
  struct Case {
    std::string label;
    std::string source;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"five separate mistakes",
       "#0 c x d\n#0 o9 c\n#1 o1 < c\n#1 l1. c\n#2 c [ d ]\n",
       {"1:6 error compile-error: Invalid MML", "2:4 error compile-error: Invalid parameter(On)",
        "3:7 error compile-error: Too low octave", "4:4 error compile-error: Invalid parameter(Ln)",
        "5:6 error compile-error: Not supported yet!"}},
      {"the state before the line: o5 stays, the o2 of the failed line does not",
       "#0 o5\n#0 o2 c x\n#0 < <\n",
       {"2:9 error compile-error: Invalid MML"}},
      {"the tokens before the error keep their code",
       "#0 c%0 x\n#0 c%0\n",
       {"1:4 warning length-zero-ticks: a note of zero ticks",
        "2:4 warning length-zero-ticks: a note of zero ticks",
        "1:8 error compile-error: Invalid MML"}},
      {"channel code too long once per channel",
       "#0 " + std::string(1025, 'c') + "\n#0 c\n#1 " + std::string(1025, 'c') + "\n#0 x\n",
       {"1:1028 error compile-error: Channel code too long",
        "3:1028 error compile-error: Channel code too long",
        "4:4 error compile-error: Invalid MML"}},
      {"too many definitions once per table",
       full_tables,
       {"511:1 error compile-error: Too many definitions",
        "512:1 error compile-error: Too many definitions"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(findings(c.source), c.expected);
  }
}

// A compile asked to keep a few errors keeps the first of them whole, as a
// compile of all of them has them, and counts the rest: whatever kind they
// are, told once per channel or table or on every line.
TEST(Check, ErrorsPastTheOnesKeptAreCounted) {
  std::string full_tables;
  for (int i = 0; i < 300; ++i) full_tables += "@1\n@A1\n";
  std::string storm;
  // The three mistakes take turns on channels 0, 1 and 2, giving 500 errors of different messages
  // with no channel holding them all.
  for (int i = 0; i < 500; ++i) storm += i % 3 == 0 ? "#0 x\n" : i % 3 == 1 ? "#1 o9\n" : "#2 l0\n";
  const std::vector<std::string> sources = {
      "#0 c x d\n#0 o9 c\n#1 o1 < c\n#1 l1. c\n#2 c [ d ]\n#3 c%0 x\n",
      "#0 " + std::string(1025, 'c') + "\n#0 c\n#1 " + std::string(1025, 'c') + "\n#0 x\n",
      full_tables + "#0 x\n" + full_tables,
      storm + "c\n#1 ^8\n",
  };
  for (const std::string& source : sources) {
    SCOPED_TRACE(source.substr(0, 40));
    // This run sets no limit and is the yardstick: each limited run below is compared with a part
    // of its list.
    const AnnotatedSource all = annotate_source(test::as_bytes(source));
    const auto errors = static_cast<std::size_t>(
        std::count_if(all.diagnostics.begin(), all.diagnostics.end(),
                      [](const Diagnostic& d) { return d.severity == Severity::ERROR; }));
    // At least three errors keep the limits tried below sensible: errors - 1 is then 2 or more,
    // and the smallest limit of 1 really cuts something off.
    ASSERT_GE(errors, 3u);
    EXPECT_EQ(all.errors_not_kept, 0u);
    // The last two limits are the edges: one error too many, and exactly as many as there are. In
    // the second case nothing may be cut and the count must be 0, which an off-by-one in the limit
    // would break.
    for (const std::size_t kept : {std::size_t{1}, std::size_t{2}, errors - 1, errors}) {
      SCOPED_TRACE(kept);
      const AnnotatedSource capped = annotate_source(test::as_bytes(source), kept);
      // As errors stand at the end of the list, leaving some out simply shortens it. With 6 errors
      // and 2 kept, the last 4 entries go, and all warnings stay in front untouched.
      const std::size_t cut = all.diagnostics.size() - (errors - kept);
      EXPECT_EQ(capped.diagnostics, std::vector<Diagnostic>(all.diagnostics.begin(),
                                                            all.diagnostics.begin() +
                                                                static_cast<std::ptrdiff_t>(cut)));
      EXPECT_EQ(capped.errors_not_kept, errors - kept);
      // The rest of the compile is the same.
      EXPECT_EQ(capped.code, all.code);
      // The limit is about what is told, not about what is compiled. If the compile stopped at the
      // limit, tokens, channel lines or definitions behind that place would be missing here.
      EXPECT_EQ(capped.tokens.size(), all.tokens.size());
      EXPECT_EQ(capped.channel_lines.size(), all.channel_lines.size());
      EXPECT_EQ(capped.definitions.size(), all.definitions.size());
    }
  }
}

// Past the first hundred warnings of a name, the rest are counted in one
// line for the name, behind all others, in the order of the names; the two
// kinds of dropped tie share their name.
TEST(Check, WarningsPastTheFirstHundredAreCountedByName) {
  std::string source;
  // Each round gives one skipped line and one skipped channel line, 101 of each. The ties add 50
  // with no note before them and 52 behind a note, 102 under one name.
  for (int i = 0; i < 101; ++i) source += "x\n#\n";
  for (int i = 0; i < 50; ++i) source += "#1 ^8\n";  // no note before them
  source += "#1 c\n";
  for (int i = 0; i < 52; ++i) source += "#1 ^8\n";
  const std::vector<std::string> found = findings(source);
  // Three names at 100 shown each, plus one counting line for each name, make 303. The check is
  // fatal because the next one steps back three entries from the end, which a shorter list would
  // not allow.
  ASSERT_EQ(found.size(), 303u);
  EXPECT_EQ(std::vector<std::string>(found.end() - 3, found.end()),
            (std::vector<std::string>{
                "0:0 warning skipped-channel-line: 1 more `skipped-channel-line` warning not shown",
                "0:0 warning skipped-line: 1 more `skipped-line` warning not shown",
                "0:0 warning tie-dropped: 2 more `tie-dropped` warnings not shown",
            }));
}

// Every rule is held to the limit: past the first hundred of its name a
// warning is only counted, whatever the rule.
TEST(Check, EveryRuleStopsAtTheFirstHundred) {
  // Each piece has to raise its own warning once per line, or the count of 101 below would be off.
  // That is why k3 is followed by a note and the tie stands behind one.
  const std::pair<const char*, const char*> cases[] = {
      {"volume-range", "v21"},       {"quantize-range", "q9"},
      {"note-range", "o8b+"},        {"note-reads-as-rest-or-w", "o1c"},
      {"length-wraps", "c%4100"},    {"length-zero-ticks", "c%0"},
      {"length-negative", "c%-1"},   {"operand-range", "t70000"},
      {"skipped-character", "k3 c"}, {"tie-dropped", "c^8"},
  };
  for (const auto& [name, piece] : cases) {
    SCOPED_TRACE(name);
    std::string source;
    // The lines go round the four channels, so channel 0 gets 26 of them and the others 25. A
    // limit counted per channel would never be reached, and the test would fail.
    for (int i = 0; i < 101; ++i) source += "#" + std::to_string(i % 4) + " " + piece + "\n";
    const std::vector<std::string> found = findings(source);
    const std::string told = std::string(" warning ") + name + ": ";
    // The counting line bears the same name as the warnings it stands for, so it is kept out by
    // its position 0:0. What remains are warnings tied to a token, and of those there must be
    // exactly 100.
    const auto shown = std::count_if(found.begin(), found.end(), [&](const std::string& f) {
      return f.find(told) != std::string::npos && !f.starts_with("0:0");
    });
    EXPECT_EQ(shown, 100);
    EXPECT_NE(std::find(found.begin(), found.end(),
                        "0:0" + told + "1 more `" + name + "` warning not shown"),
              found.end());
  }
}

// Behind an error each channel's code is its compiled tokens' code, back to
// back: the bytes a failed token wrote before it failed are gone, so a later
// token that fits takes their place, and the source map and the walk cover
// that code.
TEST(Check, BehindAnErrorTheCodeIsItsTokensCode) {
  // The sizes are listed from channel 0 up, and their number says how many channels are looked at.
  // They include the end marker where it found room.
  struct Case {
    std::string label;
    std::string source;
    std::vector<std::size_t> sizes;  // of each channel's code
    std::uint8_t last = 0;           // channel 0's last byte
  };
  // One byte is left in the channel's 1024. A command of two or three bytes can therefore begin to
  // write and then fail, which is the situation all three rows are built on.
  const std::string full = "#0 " + std::string(1023, 'c') + "\n";  // 1023 bytes
  // In the first row v12 fills the last byte, D7, and no end marker follows, so the code is 1024
  // bytes of tokens. In the second, L's first byte must be taken back, and the end marker goes
  // into its place. In the third, channel 1 keeps the c before its error and gets the e of a later
  // line: with the end marker that is 3 bytes.
  const std::vector<Case> cases = {
      {"a note of three bytes fails at its second; v12 takes the last byte",
       full + "#0 c%5000\n#0 v12\n",
       {1024},
       0xD7},
      {"an L of two bytes fails at its second; the end marker is the last byte",
       full + "#0 l8 x\n",
       {1024},
       0xFF},
      {"another channel's error leaves channel 0 alone; T fails at its second byte",
       "#1 c x d\n" + full + "#0 t120\n#1 e\n",
       {1024, 3},
       0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const AnnotatedSource report = annotate_source(bytes_of(c.source));
    ASSERT_TRUE(report.has_error());
    const SourceMap map = report.source_map();
    for (std::size_t n = 0; n < c.sizes.size(); ++n) {
      SCOPED_TRACE(n);
      const std::vector<std::uint8_t>& code = report.code[n];
      EXPECT_EQ(code.size(), c.sizes[n]);
      // The channel's code is built a second time from the tokens alone. Bytes left behind by a
      // failed token would make the two differ.
      std::vector<std::uint8_t> written;
      for (const TokenFacts& token : report.tokens) {
        if (token.channel != n) continue;
        // Each token has to begin where the one before it in the same channel ended. Tokens of all
        // channels share one list, so those of other channels are passed over first; their offsets
        // count from the start of their own code.
        EXPECT_EQ(token.code_from, written.size());
        const auto bytes = report.bytes_of(token);
        written.insert(written.end(), bytes.begin(), bytes.end());
      }
      // The end marker belongs to no token and is added by hand, but only if the code has one byte
      // more than the tokens account for. In the row that v12 fills up there is none to add.
      if (written.size() < code.size()) written.push_back(event::END_MARKER);
      EXPECT_EQ(test::hex(written), test::hex(code));
      // The source map must run through the code without a gap or an overlap: each origin starts
      // at the end of the last one, and the final end is the code's size. So the end marker needs
      // an origin, too.
      std::size_t covered = 0;
      for (const CodeOrigin& origin : map[n]) {
        EXPECT_EQ(origin.code_from, covered);
        covered = origin.code_to;
      }
      EXPECT_EQ(covered, code.size());
      ASSERT_NE(report.timeline_of(n), nullptr);
      // Equal addresses, not just equal bytes: the timeline looks at the report's own code and
      // holds no copy, so the two cannot drift apart.
      EXPECT_EQ(report.timeline_of(n)->code.data(), code.data());
    }
    EXPECT_EQ(report.code[0].back(), c.last);
  }
}

// Once a channel's code area is full and told so, each later line of it is
// compiled as far as its tokens fit, and its state goes back to where the
// line began; any other mistake on such a line is still told.
TEST(Check, LinesOfAFullChannelStopAtTheTokenThatDoesNotFit) {
  const std::string source = "#0 " + std::string(1023, 'c') +
                             "\n"
                             "#0 c%5000\n"        // 2: passes the area, told
                             "#0 o2 & c%300 d\n"  // 3: c%300 takes three bytes, one is left
                             "#0 l8 >\n"          // 4: L takes two
                             "#0 o3 x\n"          // 5: a mistake before any byte
                             "#0 r\n";            // 6: the one byte left
  const AnnotatedSource report = annotate_source(bytes_of(source));
  std::vector<std::string> tokens;  // of lines 3 to 6
  for (const TokenFacts& token : report.tokens) {
    if (token.where.line < 3) continue;
    tokens.push_back(std::to_string(token.where.line) + ":" + std::to_string(token.where.column) +
                     " o" + std::to_string(token.state.octave) + " l" +
                     std::to_string(token.state.default_length));
  }
  EXPECT_EQ(tokens,
            (std::vector<std::string>{"3:4 o2 l48", "3:7 o2 l48", "5:4 o3 l48", "6:4 o4 l48"}));
  std::vector<std::string> lines;  // the state each line of channel 0 begins with
  for (const ChannelLineFacts& line : report.channel_lines) {
    lines.push_back("o" + std::to_string(line.state.octave) + " l" +
                    std::to_string(line.state.default_length));
  }
  // Six entries, one per line of the channel, even for lines that left no token. All start from
  // the same state, since each line that set an octave failed and was taken back.
  EXPECT_EQ(lines, std::vector<std::string>(6, "o4 l48"));
  std::vector<std::string> errors;
  for (const std::string& finding : findings(source)) {
    if (finding.find(" error ") != std::string::npos) errors.push_back(finding);
  }
  EXPECT_EQ(errors, (std::vector<std::string>{"2:4 error compile-error: Channel code too long",
                                              "5:7 error compile-error: Invalid MML"}));
  EXPECT_EQ(report.code[0].size(), 1024u);
  EXPECT_EQ(report.code[0].back(), 0x00);  // the rest; the end marker does not fit
}

// Behind each fixed message a note: what was read and what is wanted.
TEST(Check, EveryErrorHasItsNote) {
  std::string too_many_p;
  for (int i = 0; i < 256; ++i) too_many_p += "@P1\n";
  // A line of code past a channel's room: every token is counted, the one
  // that first overflows included, whatever its size.
  std::string two_byte_notes;
  // A note with a length of its own takes two bytes, so this is 1200 bytes. Overflow then comes in
  // the middle of the line at a two-byte token, and the count in the note must still run on to the
  // end.
  for (int i = 0; i < 600; ++i) two_byte_notes += "c8";
  std::string tempos_behind;
  // Each tempo takes three bytes, 60 in all. Behind 1000 notes the area overflows at the eighth,
  // and the note has to give 1060, the need of the whole line.
  for (int i = 0; i < 20; ++i) tempos_behind += " t120";
  struct Case {
    std::string source;
    std::string message;
    std::string note;
  };
  // The counts in the notes add up the channel so far and the full line that fails. For 1020 notes
  // followed by t120 t120 c that is 1020 + 3 + 3 + 1 = 1027, although the second tempo already
  // passes 1024. Only when every token fits does the end marker enter the count: 1024 + 1 = 1025.
  // l1. is 192 + 96 = 288 ticks, more than the one byte of L can hold.
  const std::vector<Case> cases = {
      {"#0 c x", "Invalid MML", "'x' begins no command"},
      {"#0 \xC3\xA9", "Invalid MML", "the byte C3 begins no command"},
      {"#0 c t", "Invalid MML", "t needs a number, as in t120"},
      {"#0 k", "Invalid MML", "k needs a number, as in k3"},
      {"#0 v~", "Invalid MML", "v~ needs a number, as in v~12"},
      {"#0 @n", "Invalid MML", "@n needs a number, as in @n5"},
      {"#0 @x", "Invalid MML", "@ needs a number, as in @5"},
      {"#0 c%", "Invalid MML", "c% needs a number of ticks, as in c%24"},
      {"#0 @S1,", "Invalid MML", "@s needs two numbers with a comma between, as in @s1,2"},
      {"#0 @s1 2", "Invalid MML", "@s needs two numbers with a comma between, as in @s1,2"},
      {"#0 t1000000", "Invalid MML",
       "in t1000000, 1000000 reads as no number: write another number"},
      {"#0 c0", "Can't use length 0",
       "c0 has the length number 0: a length n is 192/n ticks, so n begins at 1 (%0 is zero "
       "ticks)"},
      {"#0 ^0", "Can't use length 0",
       "^0 has the length number 0: a length n is 192/n ticks, so n begins at 1 (%0 is zero "
       "ticks)"},
      {"#0 l", "Invalid parameter(Ln)", "l needs a length, as in l8"},
      {"#0 l1.", "Invalid parameter(Ln)", "l1. is 288 ticks; L takes 0 to 255"},
      {"#0 l%-1", "Invalid parameter(Ln)", "l%-1 is -1 ticks; L takes 0 to 255"},
      {"#0 o9", "Invalid parameter(On)", "octave 9 is outside 1..8"},
      {"#0 o0", "Invalid parameter(On)", "octave 0 is outside 1..8"},
      {"#0 o1 <", "Too low octave", "< would take octave 1 down to 0"},
      {"#0 o8 >", "Too high octave", "> would take octave 8 up to 9"},
      {"#0 [c]", "Not supported yet!",
       "repeats [ ] and / are not supported: write the passage out"},
      {"#0 c /", "Not supported yet!",
       "repeats [ ] and / are not supported: write the passage out"},
      {"#0 _", "Internal error (Unknown status)", "_ has no meaning in a channel line"},
      {"#0 " + std::string(1020, 'c') + "\n#0 t120 t120 c", "Channel code too long",
       "channel 0 needs 1027 bytes here; a channel holds 1024"},
      {"#2 " + std::string(1024, 'c'), "Channel code too long",
       "channel 2 needs 1025 bytes with its end marker; a channel holds 1024"},
      {"#0 " + std::string(1100, 'c'), "Channel code too long",
       "channel 0 needs 1100 bytes here; a channel holds 1024"},
      {"#0 " + two_byte_notes, "Channel code too long",
       "channel 0 needs 1200 bytes here; a channel holds 1024"},
      {"#0 " + std::string(1000, 'c') + tempos_behind, "Channel code too long",
       "channel 0 needs 1060 bytes here; a channel holds 1024"},
      {too_many_p, "Too many definitions", "the P table already holds 255 entries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.substr(0, 40));
    const AnnotatedSource report = annotate_source(bytes_of(c.source));
    // The pointer leads into the report, so the report is kept in a variable for as long as the
    // error is read.
    const Diagnostic* error = report.first_error();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message, c.message);
    EXPECT_EQ(error->note, c.note);
  }
}

TEST(CheckCommand, CaretUnderTheTokenWithTabsKept) {
  test::TempDir dir;
  // The columns count bytes, and a tab is one: the x is the ninth byte of its line.
  test::write_file(dir / "song.mml", "; tune\n#0\tc d\t x e\n");
  const ToolRun run = run_tool({"check", "-Wno-no-default-length", (dir / "song.mml").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  // The line under the source repeats its tabs and turns other characters into blanks. The caret
  // then stands under the token whatever tab width the terminal uses; blanks alone would be right
  // for one width only.
  EXPECT_EQ(run.err, (dir / "song.mml").string() +
                         ":2:9: error: Invalid MML\n"
                         "#0\tc d\t x e\n"
                         "  \t   \t ^\n" +
                         (dir / "song.mml").string() + ":2:9: note: 'x' begins no command\n");
}

// Findings in source order, whatever their kind; a fix under the caret
// where it goes, its title as a note, a guess told as one.
TEST(CheckCommand, InSourceOrderWithFixItLines) {
  test::TempDir dir;
  const std::string song = (dir / "song.mml").string();
  // The first line has an error, the second two warnings. A report grouped by severity or by rule
  // would still put the error first, but the two warnings come from different rules, and their
  // order shows that place decides.
  test::write_file(dir / "song.mml", "#0 l4 c4#\n#1 l4\tc4^8 v99\n");
  const ToolRun run = run_tool({"check", song});
  EXPECT_EQ(run.status, 1);
  // The third line under a finding holds the text to put in, at the column where it goes: the # at
  // column 8, between the c and its 4. The guess for v99 gets no such line, only a note that
  // begins with "perhaps". Its byte is CB + 99 cut to eight bits, 2E, an even value in the range
  // of notes.
  EXPECT_EQ(run.err, song + ":1:9: error: Invalid MML\n#0 l4 c4#\n        ^\n       #\n" + song +
                         ":1:9: note: '#' begins no command\n" + song +
                         ":1:9: note: write c#4: the accidental follows the letter\n" + song +
                         ":2:9: warning: the tie ^8 is dropped: c plays 48 ticks\n"
                         "#1 l4\tc4^8 v99\n     \t  ^~\n     \t 4.\n" +
                         song + ":2:9: note: write c4.: c then plays 72 ticks, as the tie meant\n" +
                         song +
                         ":2:12: warning: volume 99 is outside 0..20: its byte 2E reads as a "
                         "note\n#1 l4\tc4^8 v99\n     \t     ^~~\n" +
                         song + ":2:12: note: perhaps write v20, the nearest volume in 0..20\n");
}

// An end marker past the code area is found when the compile ends, behind a
// later line's error: it is shown in its place all the same, and the counts
// of those not shown come last.
TEST(CheckCommand, ErrorsFoundLateStandInTheirPlace) {
  std::string source = "#0 l4 " + std::string(1022, 'c') + "\n#1 l4 x\n#1 l4 v99\n";
  for (int i = 0; i < 101; ++i) source += "#2 l4 c%0\n";
  const CheckedSource checked = check_with(bytes_of(source), CheckSettings{});
  std::vector<std::string> places;
  for (const Diagnostic& d : checked.report.diagnostics) {
    places.push_back(std::to_string(d.where.line) + " " + std::string(name_of(d.finding)));
  }
  // Two errors, the volume, 100 warnings of zero ticks and the line that counts the last one: 104.
  ASSERT_EQ(places.size(), 104u);
  EXPECT_EQ(std::vector(places.begin(), places.begin() + 4),
            (std::vector<std::string>{"1 compile-error", "2 compile-error", "3 volume-range",
                                      "4 length-zero-ticks"}));
  // The counting line has line number 0 and would come first if the list were ordered by number
  // alone. It has to be held back to the end.
  EXPECT_EQ(places.back(), "0 length-zero-ticks");
}

// --fix writes the sound mends through the one safe road, the file's mode
// kept, and prints the diff; --dry-run prints it and writes nothing.
TEST(CheckCommand, FixWritesTheMendsAndPrintsTheDiff) {
  test::TempDir dir;
  const std::string song = (dir / "song.mml").string();
  // The file holds three sound mends and a guess, so both halves of the rule show in one run: the
  // first three change, the v99 stays.
  const std::string before = "; tune\n#0 l4 c4^8 d4#\n0 l4 e\n#2 l4 v99 c\n";
  const std::string after = "; tune\n#0 l4 c4. d#4\n#0 l4 e\n#2 l4 v99 c\n";
  const std::string diff = "--- a/" + song + "\n+++ b/" + song +
                           "\n@@ -1,4 +1,4 @@\n ; tune\n-#0 l4 c4^8 d4#\n-0 l4 e\n+#0 l4 c4. d#4\n"
                           "+#0 l4 e\n #2 l4 v99 c\n";
  test::write_file(dir / "song.mml", before);
  // A mode other than the usual one for new files is needed here. If the mends went into a new
  // file that takes the old one's place without its mode, 0600 would be lost, and the check below
  // would see it.
  ASSERT_EQ(::chmod(song.c_str(), 0600), 0);
  ToolRun run = run_tool({"check", "--fix", "--dry-run", song});
  // The dry run must print the very diff that the real run prints later, and leave the bytes
  // alone. Status is not looked at here, only what is printed and kept.
  EXPECT_EQ(run.out, diff);
  EXPECT_EQ(test::read_file(dir / "song.mml"), before);
  run = run_tool({"check", "--fix", song});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, diff);
  EXPECT_EQ(test::read_file(dir / "song.mml"), after);
  // The check of what was written: the guess is still told, never made.
  EXPECT_NE(run.err.find("perhaps write v20"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("tie"), std::string::npos) << run.err;
  // The word struct is required: stat is also the name of a function, which hides the type.
  struct stat status {};
  ASSERT_EQ(::stat(song.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // Counting the folder's entries catches a leftover of whatever name, not just one that follows a
  // known pattern.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
  run = run_tool({"check", "--fix", song});
  EXPECT_EQ(run.out, "");  // nothing left to mend
}

// The caret stands under the token's first byte, tildes under the rest of it.
TEST(CheckCommand, ErrorsCoverTheirWholeToken) {
  struct Case {
    std::string_view source;
    std::size_t length;
    std::string_view caret;
  };
  // Length and caret belong together: a token of n bytes gives one caret and n - 1 tildes. l1. has
  // 3 bytes, @S1, has 4 with its comma, and a single x has no tilde.
  for (const Case& c : {Case{"#0 c l1.  d", 3, "     ^~~"}, Case{"#0 c @S1,", 4, "     ^~~~"},
                        Case{"#0 o9", 2, "   ^~"}, Case{"#0 c x", 1, "     ^"}}) {
    SCOPED_TRACE(c.source);
    const AnnotatedSource report = annotate_source(bytes_of(c.source));
    ASSERT_TRUE(report.has_error());
    // The last entry is the error, because annotate_source lists errors behind the warnings, and
    // these sources have a warning for the missing default length as well.
    EXPECT_EQ(report.diagnostics.back().length, c.length);
    test::TempDir dir;
    test::write_file(dir / "song.mml", c.source);
    const ToolRun run = run_tool({"check", "-Wno-no-default-length", (dir / "song.mml").string()});
    std::istringstream lines(run.err);
    std::string line;
    // The first three lines of the output are message, source and caret. The loop leaves the third
    // in the variable, and the notes behind it are not read.
    for (int i = 0; i < 3; ++i) std::getline(lines, line);  // message, source, caret
    EXPECT_EQ(line, c.caret);
  }
}

TEST(CheckCommand, SummaryOfTheExample) {
  const std::string example = std::string(KVMC_EXAMPLES_DIR) + "/little-waltz.mml";
  const ToolRun run = run_tool({"check", example});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Without --meter a bar is one whole note, 192 ticks, so 1728 ticks are 9 of both. The full text
  // is compared, so an edit of the example file that adds a note or a definition needs new numbers
  // here.
  EXPECT_EQ(run.out, example +
                         ": 4 channels; entries W 2, A 1, P 1\n"
                         "  channel 0: 55 of 1024 bytes, 28 notes, 1 rest, 1728 ticks = 9 "
                         "whole notes = 9 bars\n"
                         "  channel 1: 43 of 1024 bytes, 23 notes, 13 rests, 1728 ticks = 9 "
                         "whole notes = 9 bars\n"
                         "  channel 2: 41 of 1024 bytes, 23 notes, 12 rests, 1728 ticks = 9 "
                         "whole notes = 9 bars\n"
                         "  channel 3: 17 of 1024 bytes, 12 notes, 0 rests, 1728 ticks = 9 "
                         "whole notes = 9 bars\n");
}

// The example is a waltz: in 3/4 its 9 whole notes are 12 bars.
TEST(CheckCommand, SummaryCountsBarsInTheMeter) {
  const std::string example = std::string(KVMC_EXAMPLES_DIR) + "/little-waltz.mml";
  // A bar of 3/4 has 3 x 48 = 144 ticks, and 1728 / 144 = 12. The whole notes stay 9, as the meter
  // changes only how bars are counted.
  ToolRun run = run_tool({"check", "--meter", "3/4", example});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("  channel 3: 17 of 1024 bytes, 12 notes, 0 rests, 1728 ticks = 9 whole "
                         "notes = 12 bars of 3/4\n"),
            std::string::npos)
      << run.out;
  // 6/8 is 6 x 24 = 144 ticks, the same bar length by another way of writing it. This run also
  // gives the meter with an equals sign, where the one before gave it as a separate argument.
  run = run_tool({"check", "--meter=6/8", "--json", example});
  const auto channel = nlohmann::json::parse(run.out)["files"][0]["summary"]["channels"][0];
  EXPECT_EQ(channel["bars"], 12.0);
  EXPECT_EQ(channel["whole_notes"], 9.0);
}

TEST(CheckCommand, WerrorAndSeveralFiles) {
  test::TempDir dir;
  test::write_file(dir / "good.mml", "#0 c\n");
  test::write_file(dir / "loud.mml", "#0 v30 c\n");
  const std::string good = (dir / "good.mml").string();
  const std::string loud = (dir / "loud.mml").string();
  const std::string missing = (dir / "missing.mml").string();

  // Warnings by themselves leave the status at 0. The file without findings goes first, so the
  // second run can show that its summary is still printed when the other file fails.
  ToolRun run = run_tool({"check", "-Wno-no-default-length", good, loud});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find(loud + ":1:4: warning: volume 30"), std::string::npos) << run.err;

  run = run_tool({"check", "-Wno-no-default-length", "-Werror", good, loud});
  EXPECT_EQ(run.status, 1);
  // With -Werror the finding changes its word from warning to error in the output too, so that
  // status and text agree.
  EXPECT_NE(run.err.find(loud + ":1:4: error: volume 30"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find(good + ": 1 channel"), std::string::npos) << run.out;

  run = run_tool({"check", "-Wno-no-default-length", missing, good});
  EXPECT_EQ(run.status, 1);
  // Only the missing file is named. The comparison is exact, so the file behind it must add
  // nothing to standard error.
  EXPECT_EQ(run.err, "kvmtool: cannot open '" + missing + "': No such file or directory\n");

  run = run_tool({"check", dir.path().string()});
  EXPECT_EQ(run.status, 1);
  // A directory can be opened for reading, and only the read fails. The message therefore says
  // "read" where the missing file above gets "open".
  EXPECT_EQ(run.err, "kvmtool: cannot read '" + dir.path().string() + "': Is a directory\n");
}

// -Wno-CODE silences a code, -Werror=CODE makes it an error; a code repeats
// at most 100 times, errors at most --max-errors times.
TEST(CheckCommand, WarningSwitchesAndLimits) {
  test::TempDir dir;
  const std::string song = (dir / "song.mml").string();
  test::write_file(dir / "song.mml", "#0 c4^8 & k1\nc d e\n");
  struct Case {
    std::vector<std::string> options;
    int status;
    std::vector<std::string> lines;  // the message lines, in order
  };
  // The tie is expected as one entry of two lines, the finding and the note with its mend. The
  // loop below joins them in the same way, so that silencing the code has to remove both.
  const std::string tie = song + ":1:6: warning: the tie ^8 is dropped: c plays 48 ticks\n" + song +
                          ":1:6: note: write c4.: c then plays 72 ticks, as the tie meant";
  const std::string ampersand = song + ":1:9: warning: '&' is skipped: it means nothing here";
  const std::string k = song + ":1:11: warning: 'k' is skipped: it means nothing here";
  const std::string line =
      song + ":2:1: warning: line skipped: only #0 to #3, @ and ; lines are read";
  // The rows silence one code, then a code with two findings, then all three codes, which leaves
  // an empty list. The last row turns a single code into an error: its line changes its word and
  // the status becomes 1, while the other warnings stay as they were.
  const std::vector<Case> cases = {
      {{}, 0, {tie, ampersand, k, line}},
      {{"-Wno-tie-dropped"}, 0, {ampersand, k, line}},
      {{"-Wno-skipped-character"}, 0, {tie, line}},
      {{"-Wno-skipped-line", "-Wno-tie-dropped", "-Wno-skipped-character"}, 0, {}},
      {{"-Werror=skipped-line"},
       1,
       {tie, ampersand, k,
        song + ":2:1: error: line skipped: only #0 to #3, @ and ; lines are read"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"check"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back(song);
    SCOPED_TRACE(arguments.size() > 2 ? arguments[1] : "");
    const ToolRun run = run_tool(arguments);
    EXPECT_EQ(run.status, c.status);
    std::vector<std::string> got;
    std::istringstream err(run.err);
    for (std::string text; std::getline(err, text);) {
      // Source and caret lines do not begin with the file's path and are left out, so the table
      // deals with messages only.
      if (!text.starts_with(song)) continue;
      // A note is glued to the finding before it. The check for an empty list matters if a note
      // came first: back() on an empty vector is undefined, and the note then becomes an entry of
      // its own and fails the comparison.
      if (text.find(": note: ") != std::string::npos && !got.empty()) {
        got.back() += "\n" + text;  // told with its finding
      } else {
        got.push_back(text);
      }
    }
    EXPECT_EQ(got, c.lines);
  }

  // A generated file: 150 lines skipped, 30 mistakes.
  std::string many;
  for (int i = 0; i < 150; ++i) many += "c\n";
  for (int i = 0; i < 30; ++i) many += "#0 x\n";
  test::write_file(dir / "many.mml", many);
  const std::string file = (dir / "many.mml").string();
  const auto count_of = [](const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // The search moves on by one character after each hit. The phrases counted here cannot overlap
    // themselves, so each message counts once.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
      ++n;
    }
    return n;
  };
  ToolRun run = run_tool({"check", file});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(count_of(run.err, ": warning: line skipped"), 100u);
  EXPECT_EQ(count_of(run.err, ": error: Invalid MML"), 20u);
  EXPECT_NE(run.err.find(file + ": warning: 50 more `skipped-line` warnings not shown\n"),
            std::string::npos);
  EXPECT_TRUE(run.err.ends_with(file + ": error: 10 more errors not shown\n")) << run.err;
  run = run_tool({"check", "--max-errors=0", file});
  EXPECT_EQ(count_of(run.err, ": error: Invalid MML"), 30u);
  run = run_tool({"check", "--max-errors", "1", "-Wno-skipped-line", file});
  EXPECT_EQ(run.err, file + ":151:4: error: Invalid MML\n#0 x\n   ^\n" + file +
                         ":151:4: note: 'x' begins no command\n" + file +
                         ": error: 29 more errors not shown\n");
}

// The help, the manual and the README give the limits the check keeps.
TEST(CheckCommand, ItsLimitsAreToldAsKept) {
  // The phrases are built from the constants the program uses. Changing a limit therefore fails
  // this test until the help, the manual and the README say the new number.
  const std::string warnings = "at most " + std::to_string(WARNINGS_OF_A_NAME) + " times";
  const std::string errors = "(" + std::to_string(CheckSettings{}.max_errors);
  const std::filesystem::path source = KVMC_SOURCE_DIR;
  const std::string help = run_tool({"help", "check"}).out;
  const std::string manual = test::read_file(source / "man/kvmtool.1");
  const std::string readme = test::read_file(source / "README.md");
  EXPECT_NE(help.find(warnings + " per file"), std::string::npos);
  EXPECT_NE(help.find(errors + "; 0: all)"), std::string::npos);
  EXPECT_NE(manual.find(warnings + " in a file"), std::string::npos);
  EXPECT_NE(manual.find(errors + " when not given, 0 for all)"), std::string::npos);
  // The README has a line break right behind "times", and the search includes it. Wrapping that
  // paragraph anew breaks this check even if the words stay the same.
  EXPECT_NE(readme.find(warnings + "\nin a file"), std::string::npos);
  EXPECT_NE(readme.find(errors + " by default, 0 for all)"), std::string::npos);
}

TEST(CheckCommand, JsonParsesBack) {
  test::TempDir dir;
  test::write_file(dir / "a.mml", "#0 q9 c\n#1 r2\n");
  test::write_file(dir / "b.mml", "#0 c x\n");
  const ToolRun run = run_tool({"check", "-Wno-no-default-length", "--json",
                                (dir / "a.mml").string(), (dir / "b.mml").string()});
  EXPECT_EQ(run.status, 1);
  // In JSON mode the findings are in the document, and standard error stays empty even though one
  // file fails. A program that reads the output needs only one stream.
  EXPECT_EQ(run.err, "");
  const auto document = nlohmann::json::parse(run.out);
  const auto& files = document.at("files");
  ASSERT_EQ(files.size(), 2u);
  // Warnings do not make a file fail: it is ok, and it has a summary. The file with an error has
  // neither, and a reader must test for the summary before using it.
  EXPECT_EQ(files[0].at("ok"), true);
  EXPECT_EQ(files[0].at("diagnostics")[0].at("code"), "channel-lengths");
  EXPECT_EQ(files[0].at("diagnostics")[1].at("code"), "quantize-range");
  EXPECT_EQ(files[0].at("diagnostics")[1].at("line"), 1);
  EXPECT_EQ(files[0].at("diagnostics")[1].at("column"), 4);
  EXPECT_EQ(files[0].at("summary").at("channels")[1].at("ticks"), 96);
  EXPECT_EQ(files[1].at("ok"), false);
  EXPECT_EQ(files[1].at("diagnostics")[0].at("message"), "Invalid MML");
  EXPECT_EQ(files[1].at("diagnostics")[0].at("column"), 6);
  EXPECT_FALSE(files[1].contains("summary"));
}

TEST(DumpCommand, SongFileAsText) {
  test::TempDir dir;
  const auto song = compile_song("#0 t120 o5 l8 c d e4.\n#1 o3 r2 g\n@A1\n");
  test::write_file(dir / "song.bin",
                   std::string_view(reinterpret_cast<const char*>(song.data()), song.size()));
  const ToolRun run = run_tool({"dump", (dir / "song.bin").string()});
  EXPECT_EQ(run.status, 0) << run.err;
  // The offsets can be followed by hand. The score begins at 38, and its table gives 0B and 15, so
  // the channels are at 38 + 0B = 43 and 38 + 15 = 4D. At tempo 120 a quarter of 48 ticks lasts
  // half a second: 24 + 24 + 72 = 120 ticks are 1.250 s. o5 c is code 48, doubled 60 in hex; the e
  // with its own length is 68 + 1 = 69, then 48 for 72 ticks. The file's 96 bytes are 6 paragraphs
  // of 16.
  EXPECT_EQ(run.out, (dir / "song.bin").string() + R"(: song file, 96 bytes, 6 paragraphs
header
  000000  5A 54 4B 56               magic "ZTKV"
  000004  06 00                     file_paragraphs 6
  000006  00 00                     fixed_word_1 0
  000008  02 00                     fixed_word_2 2
  00000A  03 00                     fixed_word_3 3
  00000C  4B 00                     fixed_word_4 75
  00000E  00 00                     fixed_word_5 0
  000010  00 00                     W table absent
  000012  02 00                     A table at paragraph 2
  000014  00 00                     P table absent
  000016  03 00                     S table at paragraph 3
  000018  01 00                     fixed_word_6 1
  00001A  00 00                     fixed_word_7 0
  00001C  FF 00                     fixed bytes
  00001E  00                        title ""
A table at 000020, 1 paragraph
  000020  41 01 01 00               directory: 1 entry
  000024  01 08 00 00               entry id 1, item at +8
S table at 000030, 3 paragraphs
  000030  53 01 03 00               directory: 1 entry
  000034  00 08 00 00               entry id 0, item at +8
score 0 at 000038
  000038  02 03                     channel_count 2, channel_mask 3
  00003A  0B 00 15 00 00 00 00 00   channel_offsets 11 21 0 0
  000042  00                        name ""
channel 0 at 000043, 10 bytes, ends at tick 120
  000043  C0 78 00                       0     0.000s  tempo 120
  000046  C1 18                          0     0.000s  L 24 ticks
  000048  60                             0     0.000s  o5 c default
  000049  64                            24     0.250s  o5 d default
  00004A  69 48                         48     0.500s  o5 e 72 ticks
  00004C  FF                           120     1.250s  end
channel 1 at 00004D, 4 bytes, ends at tick 144
  00004D  01 60                          0     0.000s  rest 96 ticks
  00004F  3E                            96     1.000s  o3 g default
  000050  FF                           144     1.500s  end
)");
}

TEST(DumpCommand, SourceEventsShowTheirLineAndColumn) {
  test::TempDir dir;
  test::write_file(dir / "song.mml", "#0 t120\n#0 v21 c\n");
  const ToolRun run = run_tool({"dump", (dir / "song.mml").string()});
  EXPECT_EQ(run.status, 0) << run.err;
  // Only the channel's part is compared, as the header has a test of its own. If the heading were
  // missing, substr would throw, and the test would fail there.
  const std::string channel = run.out.substr(run.out.find("channel 0 at"));
  // v21's byte reads as a backslash that takes the note and the end marker:
  // the player runs off the end of the code, and the channel takes no time.
  EXPECT_EQ(channel, R"(channel 0 at 000033, 6 bytes, ends at tick 0
  000033  C0 78 00                       0     0.000s  tempo 120  1:4
  000036  E0 48 FF                       0     0.000s  \ -184  2:4
)");
}

TEST(DumpCommand, JsonHasEveryEvent) {
  test::TempDir dir;
  test::write_file(dir / "song.mml", "#2 l8 c\n");
  const ToolRun run = run_tool({"dump", "--json", (dir / "song.mml").string()});
  EXPECT_EQ(run.status, 0) << run.err;
  const auto document = nlohmann::json::parse(run.out);
  // The list holds only channels that the source has, so the first entry is channel 2 here. Index
  // and channel number are not the same thing.
  const auto& events = document.at("channels")[0].at("events");
  ASSERT_EQ(events.size(), 3u);
  // l8 is 24 ticks, 18 in hex, behind L's own byte C1. The end marker has no token, yet it still
  // gets a source line: the one that ends the channel.
  EXPECT_EQ(events[0].at("bytes"), "C1 18");
  EXPECT_EQ(events[1].at("meaning"), "o4 c default");
  EXPECT_EQ(events[1].at("column"), 7);
  EXPECT_EQ(events[2].at("kind"), "end");
  EXPECT_EQ(events[2].at("line"), 1);
}

// q61's byte is the end marker: the player stops there, and what follows it
// has no tick, only "played": false.
TEST(DumpCommand, JsonEventsBehindTheEndMarkerAreNotPlayed) {
  test::TempDir dir;
  // A quantize is C2 plus its number, as q8 is CA and q9 is CB. 61 is 3D in hex, and C2 + 3D = FF.
  test::write_file(dir / "song.mml", "#0 c q61 d e\n");
  const ToolRun run = run_tool({"dump", "--json", (dir / "song.mml").string()});
  EXPECT_EQ(run.status, 0) << run.err;
  const auto events = nlohmann::json::parse(run.out).at("channels")[0].at("events");
  std::vector<std::string> seen;
  for (const auto& event : events) {
    // Each event becomes one string: its meaning with the tick if it has one, otherwise with the
    // value of "played". An event that had neither would make at() throw, so the rule that one of
    // the two is there is checked along the way.
    seen.push_back(event.at("meaning").get<std::string>() + " " +
                   (event.contains("tick") ? std::to_string(event.at("tick").get<int>())
                                           : event.at("played").dump()));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"o4 c default 0", "end 48", "o4 d default false",
                                            "o4 e default false", "end false"}));
}

// The seconds column follows the tempo map: a T of any channel changes the
// tempo of all from its tick on.
TEST(DumpCommand, SecondsFollowTheTempoMap) {
  test::TempDir dir;
  // The change to t60 comes in channel 0 at tick 96, behind the c2. Channel 1 has no tempo of its
  // own and plays quarters right across that tick.
  test::write_file(dir / "song.mml", "#0 c2 t60 c4 c\n#1 c4 c c c c\n");
  ToolRun run = run_tool({"dump", (dir / "song.mml").string()});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string channel = run.out.substr(run.out.find("channel 1 at"));
  // Up to tick 96 a quarter lasts 0.5 s, from there on 1 s: the starts are 0, 0.5, 1, 2, 3 and 4
  // seconds. If each channel kept its own tempo, the end at tick 240 would be at 2.5 s. The
  // heading line is cut off first.
  EXPECT_EQ(channel.substr(channel.find('\n') + 1),
            "  00003C  49 30                          0     0.000s  o4 c 48 ticks  2:4\n"
            "  00003E  48                            48     0.500s  o4 c default  2:7\n"
            "  00003F  48                            96     1.000s  o4 c default  2:9\n"
            "  000040  48                           144     2.000s  o4 c default  2:11\n"
            "  000041  48                           192     3.000s  o4 c default  2:13\n"
            "  000042  FF                           240     4.000s  end  2:1\n");
  run = run_tool({"dump", "--json", (dir / "song.mml").string()});
  const auto events = nlohmann::json::parse(run.out).at("channels")[1].at("events");
  EXPECT_EQ(events[3].at("seconds"), 2.0);
}

TEST(DumpCommand, MalformedFilesGiveTheirOffset) {
  test::TempDir dir;
  const auto song = compile_song("#0 cde\n");
  const std::string bytes(reinterpret_cast<const char*>(song.data()), song.size());
  test::write_file(dir / "cut.bin", std::string_view(bytes).substr(0, 40));
  // The length is given because of the NUL bytes: without it the string would end after four
  // characters.
  test::write_file(dir / "foreign.bin", std::string("RIFF\0\0\0\0WAVE", 12));
  ToolRun run = run_tool({"dump", (dir / "cut.bin").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  // rfind from position 0 can only match at the very start, so this asks whether the message
  // begins so. Just where the cut file stops making sense is left open; the foreign file below
  // fails at a known offset, its first byte.
  EXPECT_EQ(run.err.rfind("kvmtool: " + (dir / "cut.bin").string() + ": offset 0x", 0), 0u)
      << run.err;
  run = run_tool({"dump", (dir / "foreign.bin").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "kvmtool: " + (dir / "foreign.bin").string() +
                         ": offset 0x0: not a song file (no \"ZTKV\" magic) and not an MML "
                         "source\n");
}

// Every song file the compiler writes for the seeds reads back, event by event.
TEST(DumpCommand, EverySeedsSongFileReadsBack) {
  test::TempDir dir;
  // Seeds that do not compile are skipped in the loop, so the dumped ones are counted. Otherwise a
  // compiler that refused every seed would let this test pass.
  std::size_t dumped = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(KVMC_FUZZ_DIR) + "/seeds")) {
    SCOPED_TRACE(entry.path().string());
    std::vector<std::uint8_t> song;
    try {
      song = compile_song(test::read_file(entry.path()));
    } catch (const FatalError&) {
      continue;
    }
    test::write_file(dir / "song.bin",
                     std::string_view(reinterpret_cast<const char*>(song.data()), song.size()));
    const ToolRun run = run_tool({"dump", "--json", (dir / "song.bin").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto document = nlohmann::json::parse(run.out);
    for (const auto& channel : document.at("channels")) {
      EXPECT_EQ(channel.at("events").back().at("kind"), "end");
      std::size_t bytes = 0;
      for (const auto& event : channel.at("events")) {
        // A hex text of n bytes has n pairs and n - 1 blanks, 3n - 1 characters: "C1 18" has 5,
        // and (5 + 1) / 3 = 2. The sum must reach the channel's size, so no byte lies outside an
        // event and none is counted twice.
        bytes += (event.at("bytes").get<std::string>().size() + 1) / 3;
      }
      EXPECT_EQ(bytes, channel.at("bytes"));
    }
    ++dumped;
  }
  EXPECT_GT(dumped, 5u);
}

// Every count the tools print agrees with its noun, at 0, 1 and 2.
TEST(KvmtoolWords, CountsAgreeWithTheirNouns) {
  const struct {
    const char* label;
    // The words in capitals are replaced by paths in the row's own folder when it runs, "OUT"
    // among them. Other arguments go through as they are.
    std::vector<std::string> arguments;  // "IN" for the source, "MID" for its MIDI file
    const char* source;
    std::vector<const char*> told;  // in what the tool prints, out and err
  } cases[] = {
      {"check, one of each",
       {"check", "IN"},
       "#0 c1 r1\n",
       {"1 channel;", "1 note,", "1 rest,", "384 ticks = 2 whole notes = 2 bars"}},
      {"check, none and two",
       {"check", "IN"},
       "#0 c c\n#1 c1\n",
       {"2 channels;", "2 notes, 0 rests, 96 ticks = 0.5 whole notes = 0.5 bars",
        "1 note, 0 rests, 192 ticks = 1 whole note = 1 bar",
        "channel 0 96 ticks, channel 1 192 ticks"}},
      {"check, a tick", {"check", "IN"}, "#0 c%1\n#1 c%2\n", {"channel 0 1 tick,"}},
      {"check, one more error",
       {"check", "--max-errors", "1", "IN"},
       "#0 x\n#1 x\n",
       {"1 more error not shown"}},
      {"check, two more errors",
       {"check", "--max-errors", "1", "IN"},
       "#0 x\n#1 x\n#2 x\n",
       {"2 more errors not shown"}},
      {"dump, one of each",
       {"dump", "IN"},
       "#0 l%1\n#1\n@A1\n",
       {"A table at 000020, 1 paragraph\n", "directory: 1 entry\n", "1 byte, ends",
        "L 1 tick  1:4"}},
      {"dump, two",
       {"dump", "IN"},
       "#0 c%1 l%2\n@A1\n@A2\n",
       {"directory: 2 entries\n", "o4 c 1 tick", "L 2 ticks"}},
      {"import, one of each",
       {"import", "--grid", "ticks:1", "--force", "MID", "OUT"},
       "#0 c\n",
       {"1 MIDI note, 1 on the channels taken, 1 written, on a grid of 1 tick,"}},
      {"import, two",
       {"import", "--force", "MID", "OUT"},
       "#0 c c\n",
       {"2 MIDI notes, 2 on the channels taken, 2 written, on a grid of 3 ticks,"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    test::write_file(dir / "in.mml", c.source);
    if (c.arguments[0] == "import") {
      // import needs a MIDI file to read, so midi makes one from the row's source first. If that
      // fails, what import says would mean nothing, so the check is fatal.
      ASSERT_EQ(run_tool({"midi", (dir / "in.mml").string(), (dir / "in.mid").string()}).status, 0);
    }
    std::vector<std::string> arguments;
    for (const std::string& argument : c.arguments) {
      arguments.push_back(argument == "IN"    ? (dir / "in.mml").string()
                          : argument == "MID" ? (dir / "in.mid").string()
                          : argument == "OUT" ? (dir / "out.mml").string()
                                              : argument);
    }
    const ToolRun run = run_tool(arguments);
    for (const char* told : c.told) {
      // Both streams are searched as one text, because a row does not care where a count is
      // printed: warnings go to one, summaries to the other.
      EXPECT_NE((run.out + run.err).find(told), std::string::npos) << told << "\n"
                                                                   << run.out << run.err;
    }
  }
}

TEST(KvmtoolCommandLine, HelpVersionAndMistakes) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    // Both texts are beginnings, as the help that follows them may grow. An empty one is stricter:
    // that stream must have no output at all.
    std::string out_begins;
    std::string err_begins;
  };
  // Mistakes in the command line end with status 2, while a source with errors ends with 1, so a
  // script can tell them apart. The files named here are not created by the test; the mistake has
  // to be told without them. compile-error is refused behind -Werror= because it names an error,
  // not a warning that could become one.
  const std::vector<Case> cases = {
      {{"--version"}, 0, "kvmtool 0.03", ""},
      {{"--help"}, 0, "usage: kvmtool <subcommand>", ""},
      {{"help"}, 0, "usage: kvmtool <subcommand>", ""},
      {{"help", "check"},
       0,
       "usage: kvmtool check [--json | --fix [--dry-run]] [-Werror] [-Werror=CODE] [-Wno-CODE] "
       "[--max-errors N] [--meter N/D] <mml_file>...",
       ""},
      {{"check", "--fix", "--json", "a.mml"}, 2, "", "kvmtool: --fix prints a diff, not JSON\n"},
      {{"check", "--dry-run", "a.mml"}, 2, "", "kvmtool: --dry-run goes with --fix\n"},
      {{"help", "dump"}, 0, "usage: kvmtool dump", ""},
      {{}, 2, "", "kvmtool: no subcommand given\nusage: kvmtool <subcommand>"},
      {{"frobnicate"}, 2, "", "kvmtool: unknown subcommand 'frobnicate'\nusage:"},
      {{"--frob"}, 2, "", "kvmtool: unknown option '--frob'\nusage:"},
      {{"check"}, 2, "", "kvmtool: no MML file given\nusage: kvmtool check"},
      {{"check", "-x", "a.mml"}, 2, "", "kvmtool: unknown option '-x'\nusage: kvmtool check"},
      {{"dump", "a", "b"}, 2, "", "kvmtool: give exactly one file\nusage: kvmtool dump"},
      {{"help", "nothing"}, 2, "", "kvmtool: no help for 'nothing'\n"},
      // A near miss is named; a word far from every name is not.
      {{"chek", "a.mml"}, 2, "", "kvmtool: unknown subcommand 'chek' (did you mean 'check'?)\n"},
      {{"hlep"}, 2, "", "kvmtool: unknown subcommand 'hlep' (did you mean 'help'?)\n"},
      {{"rol", "a", "b"}, 2, "", "kvmtool: unknown subcommand 'rol' (did you mean 'roll'?)\n"},
      {{"--verison"}, 2, "", "kvmtool: unknown option '--verison' (did you mean '--version'?)\n"},
      {{"check", "--jsno", "a.mml"},
       2,
       "",
       "kvmtool: unknown option '--jsno' (did you mean '--json'?)\nusage: kvmtool check"},
      {{"check", "-Werorr", "a.mml"},
       2,
       "",
       "kvmtool: unknown option '-Werorr' (did you mean '-Werror'?)\n"},
      {{"wav", "--rat", "8000", "a", "b"},
       2,
       "",
       "kvmtool: unknown option '--rat' (did you mean '--rate'?)\n"},
      {{"help", "dupm"}, 2, "", "kvmtool: no help for 'dupm' (did you mean 'dump'?)\n"},
      {{"dmp", "x"}, 2, "", "kvmtool: unknown subcommand 'dmp' (did you mean 'dump'?)\n"},
      {{"mi"}, 2, "", "kvmtool: unknown subcommand 'mi'\n"},
      {{"check", "-Wno-tie-droped", "a.mml"},
       2,
       "",
       "kvmtool: unknown warning code 'tie-droped' in '-Wno-tie-droped' (did you mean "
       "'tie-dropped'?)\nusage: kvmtool check"},
      {{"check", "-Werror=compile-error", "a.mml"},
       2,
       "",
       "kvmtool: unknown warning code 'compile-error' in '-Werror=compile-error'\n"},
      {{"check", "--max-errors", "x", "a.mml"},
       2,
       "",
       "kvmtool: --max-errors takes a count (0 for no limit), not 'x'\n"},
      {{"check", "a.mml", "--max-errors"}, 2, "", "kvmtool: --max-errors needs a number\n"},
      {{"check", "--meter", "3/5", "a.mml"},
       2,
       "",
       "kvmtool: --meter takes N/D, N beats of a 1/D note (D 1, 2, 4 ... 64), as in 3/4, not "
       "'3/5'\n"},
      {{"check", "--meter=0/4", "a.mml"}, 2, "", "kvmtool: --meter takes N/D"},
      {{"check", "--meter", "3/128", "a.mml"}, 2, "", "kvmtool: --meter takes N/D"},
      {{"check", "--meter", "3", "a.mml"}, 2, "", "kvmtool: --meter takes N/D"},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const auto& argument : c.arguments) label += argument + " ";
    SCOPED_TRACE(label);
    const ToolRun run = run_tool(c.arguments);
    EXPECT_EQ(run.status, c.status);
    // substr takes at most what is there, so an output shorter than the expected beginning fails
    // the comparison and does not throw.
    EXPECT_EQ(run.out.substr(0, c.out_begins.size()), c.out_begins);
    EXPECT_EQ(run.err.substr(0, c.err_begins.size()), c.err_begins);
    // An empty beginning matches any text, so the check above says nothing for these rows. This
    // one makes the emptiness count.
    if (c.out_begins.empty()) {
      EXPECT_EQ(run.out, "");
    }
    if (c.err_begins.empty()) {
      EXPECT_EQ(run.err, "");
    }
  }
}

// A line longer than a terminal is shown as a window around the caret, cut
// between characters, with "..." where it is cut.
TEST(CheckText, LongLinesShowAWindowAroundTheCaret) {
  const std::string long_line = "#0 " + std::string(297, 'c');  // 300 bytes
  std::string accented = "#0 ";
  for (int i = 0; i < 100; ++i) accented += "\xC3\xA9";  // 100 times a two-byte e acute
  // The x is put at column 205: 3 bytes of head, 200 bytes of accented letters and a blank come
  // before it. The same letters follow, so the window is cut within them on both sides.
  accented += " x ";
  for (int i = 0; i < 100; ++i) accented += "\xC3\xA9";
  struct Case {
    std::string_view label;
    std::string line;
    std::size_t column;
    std::size_t length;
    std::string shown;  // the line and the caret line
  };
  // The window is 120 bytes wide and starts 40 bytes before the token: at column 200 the caret has
  // 3 dots and 40 blanks before it. Near an end the window is pushed back into the line: for
  // column 299 it starts at 181, which gives 118 blanks, and a length of 5 shrinks to the 2 bytes
  // left. In the accented line the start would be byte 164, the second half of a letter, so it
  // moves to 163, and the window grows to 121.
  const std::vector<Case> cases = {
      {"short lines whole", "#0 c x", 6, 1, "#0 c x\n     ^\n"},
      {"cut at both ends", long_line, 200, 3,
       "..." + std::string(120, 'c') + "...\n" + std::string(43, ' ') + "^~~\n"},
      {"near the start", long_line, 2, 1, "#0 " + std::string(117, 'c') + "...\n ^\n"},
      {"near the end", long_line, 299, 5,
       "..." + std::string(120, 'c') + "\n" + std::string(3 + 118, ' ') + "^~\n"},
      {"never inside a character", accented, 205, 1,
       "..." + accented.substr(163, 121) + "...\n" + std::string(3 + 41, ' ') + "^\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Diagnostic diagnostic{
        Severity::ERROR, Finding::COMPILE_ERROR, {1, c.column}, c.length, "Invalid MML", {}, {}};
    // The source line is handed over separately, since the diagnostic holds only a place in it.
    // With neither note nor fix in the diagnostic, the text ends with the caret line.
    EXPECT_EQ(render_text(diagnostic, "a.mml", c.line),
              "a.mml:1:" + std::to_string(c.column) + ": error: Invalid MML\n" + c.shown);
  }
}

TEST(KvmtoolProcess, RunsAsAProgram) {
  test::TempDir dir;
  test::write_file(dir / "song.mml", "#0 c x\n");
  // The file is named relative to the folder the process runs in, and the messages have to repeat
  // that name as given, not as a full path.
  const auto run = test::run_process(KVMTOOL_EXECUTABLE,
                                     {"check", "-Wno-no-default-length", "song.mml"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "song.mml:1:6: error: Invalid MML\n#0 c x\n     ^\n"
            "song.mml:1:6: note: 'x' begins no command\n");
}

// A MIDI or WAV file handed to check, as if it were MML: named, and left as it was.
TEST(KvmtoolProcess, CheckNamesAFileThatIsNoSource) {
  test::TempDir dir;
  test::write_file(dir / "tune.mid", test::EMPTY_MIDI_FILE);
  test::write_file(dir / "tune.wav", test::EMPTY_WAV_FILE);
  const auto run =
      test::run_process(KVMTOOL_EXECUTABLE, {"check", "tune.mid", "tune.wav"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  // The message has no line or column: the finding is about the file as a whole, so no source line
  // or caret is shown. The second file is still looked at after the first has failed.
  EXPECT_EQ(run.err,
            "tune.mid: error: this is a MIDI file: kvmtool import reads it\n"
            "tune.wav: error: this is a WAV file, not MML\n");
  EXPECT_EQ(test::read_file(dir / "tune.mid"), test::EMPTY_MIDI_FILE);
  EXPECT_EQ(test::read_file(dir / "tune.wav"), test::EMPTY_WAV_FILE);
}

// --- The outputs of midi, wav and roll, as a musician slips.

constexpr std::string_view TUNE = "#0 t150 l8 o5 c d e f g a b > c\n#1 o3 c2 g2\n";

test::ProcessResult run_kvmtool_process(const std::vector<std::string>& arguments,
                                        const std::filesystem::path& cwd) {
  return test::run_process(KVMTOOL_EXECUTABLE, arguments, cwd);
}

// The names in `dir` that a run may have left beside its output.
std::vector<std::string> partial_files(const std::filesystem::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // Only names with this mark count as leftovers, so tests may keep other files in the same
    // folder. If the program's temporary names change, this has to change too, or each check for
    // an empty list passes without meaning.
    if (name.find(".kvmc-partial-") != std::string::npos) found.push_back(name);
  }
  return found;
}

// The output names the input, by its name, a hard link or a symbolic link
// (either way round), for a source and for a song file: refused before
// anything is rendered, with one line naming both, and the input byte for
// byte as it was.
TEST(OutputSafety, OutputThatIsTheInputIsRefused) {
  test::TempDir dir;
  test::write_file(dir / "tune.mml", TUNE);
  const std::vector<std::uint8_t> song = compile_song(TUNE);
  test::write_file(dir / "tune.bin", {reinterpret_cast<const char*>(song.data()), song.size()});
  for (const std::string input : {"tune.mml", "tune.bin"}) {
    // A hard link is a second name for the same file, so comparing paths would miss it.
    // Recognising it takes the file's identity.
    std::filesystem::create_hard_link(dir / input, dir / ("hard-" + input));
    // The link's target is a bare name, which is looked up in the folder of the link itself and
    // not in the current one.
    std::filesystem::create_symlink(input, dir / ("soft-" + input));
  }
  struct Case {
    std::string input;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"tune.mml", "tune.mml"},      {"tune.mml", "hard-tune.mml"}, {"tune.mml", "soft-tune.mml"},
      {"soft-tune.mml", "tune.mml"}, {"tune.bin", "tune.bin"},      {"tune.bin", "hard-tune.bin"},
      {"tune.bin", "soft-tune.bin"}, {"soft-tune.bin", "tune.bin"},
  };
  // The contents are taken before the first run and compared after each one, so damage is reported
  // at the command and names that caused it.
  const std::string source_before = test::read_file(dir / "tune.mml");
  const std::string song_before = test::read_file(dir / "tune.bin");
  for (const std::string command : {"midi", "wav", "roll"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(command + " " + c.input + " " + c.output);
      for (const bool force : {false, true}) {  // --force replaces another file, never the input
        std::vector<std::string> arguments = {command, c.input, c.output};
        if (force) arguments.insert(arguments.begin() + 1, "--force");
        const test::ProcessResult run = run_kvmtool_process(arguments, dir.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "kvmtool: the output '" + c.output + "' is the input '" + c.input +
                               "' (the same file): nothing is written\n");
        EXPECT_EQ(test::read_file(dir / "tune.mml"), source_before);
        EXPECT_EQ(test::read_file(dir / "tune.bin"), song_before);
        // A link replaced by a regular file would still read the same through its name, so the
        // kind of the entry is checked beside the bytes.
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "soft-tune.mml"));
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "soft-tune.bin"));
        EXPECT_EQ(partial_files(dir.path()), std::vector<std::string>{});
      }
    }
  }
}

// An MML source, a song, MIDI, WAV or SVG file that is not the input is
// replaced by another kind of file only with --force; a file of the kind
// written, and any other file, is replaced as it always was.
TEST(OutputSafety, ReplacingAnotherKindTakesForce) {
  test::TempDir dir;
  test::write_file(dir / "tune.mml", TUNE);
  const std::vector<std::uint8_t> song = compile_song("#0 c\n");
  const std::string song_bytes(song.begin(), song.end());
  struct Case {
    std::string command;
    std::string old_bytes;
    std::string refusal;  // empty: replaced without --force
  };
  // The kind is told from the old content, as the name "out" has no ending to go by. A source with
  // a mistake still counts as MML and is protected. Text that only starts with MThd does not count
  // as a MIDI file, and an empty file has nothing to lose, so both are replaced without --force.
  const std::vector<Case> cases = {
      {"wav", "#0 c d e\n",
       "kvmtool: the output 'out' is an MML source, not a WAV file: nothing is written (--force "
       "replaces it)\n"},
      {"midi", "; a tune\n#1 c x\n",  // a mistake in it is MML still
       "kvmtool: the output 'out' is an MML source, not a MIDI file: nothing is written (--force "
       "replaces it)\n"},
      {"roll", "@A1\n",
       "kvmtool: the output 'out' is an MML source, not an SVG file: nothing is written (--force "
       "replaces it)\n"},
      {"wav", song_bytes,
       "kvmtool: the output 'out' is a song file, not a WAV file: nothing is written (--force "
       "replaces it)\n"},
      {"wav", test::EMPTY_MIDI_FILE,
       "kvmtool: the output 'out' is a MIDI file, not a WAV file: nothing is written (--force "
       "replaces it)\n"},
      {"roll", test::EMPTY_MIDI_FILE,
       "kvmtool: the output 'out' is a MIDI file, not an SVG file: nothing is written (--force "
       "replaces it)\n"},
      {"midi", test::EMPTY_WAV_FILE,
       "kvmtool: the output 'out' is a WAV file, not a MIDI file: nothing is written (--force "
       "replaces it)\n"},
      {"wav", "<?xml version=\"1.0\"?>\n<svg/>\n",
       "kvmtool: the output 'out' is an SVG file, not a WAV file: nothing is written (--force "
       "replaces it)\n"},
      {"roll", "<svg>\n  <g/>\n</svg>\n", ""},  // a piano roll drawn before
      {"wav", test::EMPTY_WAV_FILE, ""},
      {"midi", test::EMPTY_MIDI_FILE, ""},
      {"wav", "notes for the tune\n#!/bin/sh\n", ""},
      {"midi", "MThd\nnot a MIDI file\n", ""},  // text that merely begins like one
      {"wav", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " over " + c.old_bytes.substr(0, 8));
    for (const bool force : {false, true}) {
      // The old file is written anew for each run, because a run that was not refused has put its
      // own output there.
      test::write_file(dir / "out", c.old_bytes);
      std::vector<std::string> arguments = {c.command, "tune.mml", "out"};
      if (force) arguments.push_back("--force");
      const test::ProcessResult run = run_kvmtool_process(arguments, dir.path());
      // With --force no row is refused, so each refusal has a counterpart that shows the switch
      // works.
      const bool refused = !c.refusal.empty() && !force;
      EXPECT_EQ(run.status, refused ? 1 : 0);
      EXPECT_EQ(run.err, refused ? c.refusal : "");
      const std::string now = test::read_file(dir / "out");
      if (refused) {
        EXPECT_EQ(now, c.old_bytes);
      } else {
        // An unchanged file would mean that the run reported success and wrote nothing. None of
        // the old contents equals what the command makes of this tune, so the two must differ.
        EXPECT_NE(now, c.old_bytes);
      }
      EXPECT_EQ(test::read_file(dir / "tune.mml"), TUNE);
      EXPECT_EQ(partial_files(dir.path()), std::vector<std::string>{});
    }
  }
}

// import writes MML by the same road: never over the MIDI file it reads;
// over a file of another kind, or a source it did not write (its first line
// tells), only with --force; over one it wrote, as re-importing does.
TEST(OutputSafety, ImportReplacesOnlyWhatItWrote) {
  test::TempDir dir;
  test::write_file(dir / "tune.mml", TUNE);
  // The MIDI file that import reads is made by kvmtool itself, so it holds real notes and the
  // result of the import is more than an empty source.
  ASSERT_EQ(run_kvmtool_process({"midi", "tune.mml", "tune.mid"}, dir.path()).status, 0);
  std::filesystem::create_symlink("tune.mid", dir / "link.mid");
  const std::string midi_before = test::read_file(dir / "tune.mid");
  for (const std::string output : {"tune.mid", "link.mid"}) {
    const test::ProcessResult run = run_kvmtool_process({"import", "tune.mid", output}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kvmtool: the output '" + output +
                           "' is the input 'tune.mid' (the same file): nothing is written\n");
    EXPECT_EQ(test::read_file(dir / "tune.mid"), midi_before);
  }
  ASSERT_EQ(run_kvmtool_process({"import", "tune.mid", "first.mml"}, dir.path()).status, 0);
  // A first import to a new name gives the text to expect. It serves twice below: as the old
  // content that may be replaced, and as the exact output of each run that goes through.
  const std::string imported = test::read_file(dir / "first.mml");
  const std::vector<std::uint8_t> song = compile_song("#0 c\n");
  struct Case {
    std::string old_bytes;
    std::string refusal;  // empty: replaced without --force
  };
  // The rows with the imported text show that only the first line counts. With one line of MML in
  // front of it the file is protected; with a line added at its end it is not, so edits made
  // behind an import are lost when it is run again.
  const std::vector<Case> cases = {
      {"#0 c d e\n",
       "kvmtool: the output 'out' is an MML source, not one that import wrote: nothing is "
       "written (--force replaces it)\n"},
      {"#0 c d e\n" + imported,  // import's line, but not first
       "kvmtool: the output 'out' is an MML source, not one that import wrote: nothing is "
       "written (--force replaces it)\n"},
      {std::string(song.begin(), song.end()),
       "kvmtool: the output 'out' is a song file, not an MML source: nothing is written "
       "(--force replaces it)\n"},
      {test::EMPTY_MIDI_FILE,
       "kvmtool: the output 'out' is a MIDI file, not an MML source: nothing is written "
       "(--force replaces it)\n"},
      {test::EMPTY_WAV_FILE,
       "kvmtool: the output 'out' is a WAV file, not an MML source: nothing is written "
       "(--force replaces it)\n"},
      {imported + "#3 c c c\n", ""},  // imported once and edited: its first line says so still
      {"notes for the tune\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.old_bytes.substr(0, 12));
    for (const bool force : {false, true}) {
      test::write_file(dir / "out", c.old_bytes);
      std::vector<std::string> arguments = {"import", "tune.mid", "out"};
      if (force) arguments.insert(arguments.begin() + 1, "--force");
      const test::ProcessResult run = run_kvmtool_process(arguments, dir.path());
      const bool refused = !c.refusal.empty() && !force;
      EXPECT_EQ(run.status, refused ? 1 : 0);
      EXPECT_EQ(run.err, refused ? c.refusal : "");
      // A successful run must give the same bytes as the first import, although the output has
      // another name. So nothing in the text may depend on the name or on the moment of writing.
      EXPECT_EQ(test::read_file(dir / "out"), refused ? c.old_bytes : imported);
      EXPECT_EQ(test::read_file(dir / "tune.mid"), midi_before);
      EXPECT_EQ(partial_files(dir.path()), std::vector<std::string>{});
    }
  }
}

// The old fixed name of the temporary file, planted as a link or as a file:
// neither is followed, truncated or removed; the output still arrives.
TEST(OutputSafety, PlantedTemporaryNamesAreLeftAlone) {
  test::TempDir dir;
  test::write_file(dir / "tune.mml", TUNE);
  test::write_file(dir / "victim", "precious");
  test::write_file(dir / "roll.svg.kvmtool-partial", "also precious");
  // One old name is a link to a file with content and the other is a file itself. Opening the
  // first for writing would empty its target, and opening or renaming the second would lose it.
  std::filesystem::create_symlink("victim", dir / "out.svg.kvmtool-partial");
  for (const std::string output : {"out.svg", "roll.svg"}) {
    const test::ProcessResult run = run_kvmtool_process({"roll", "tune.mml", output}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(test::read_file(dir / output).starts_with("<?xml")) << output;
  }
  EXPECT_EQ(test::read_file(dir / "victim"), "precious");
  EXPECT_EQ(test::read_file(dir / "roll.svg.kvmtool-partial"), "also precious");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "out.svg.kvmtool-partial"));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
    ++files;
  // The six are the tune, the victim, the two old names and the two outputs. A temporary file
  // under any new name would make it seven.
  EXPECT_EQ(files, 6u);  // the four planted and given, the two outputs: nothing left beside
}

// Ctrl-C (and SIGTERM, SIGHUP) while an hour-long song is being written:
// the process ends by the signal, the temporary file is gone, the old output
// is as it was.
TEST(OutputSafety, InterruptedRenderLeavesNothingBehind) {
  test::TempDir dir;
  // At T1 a quarter lasts 60 seconds, so a whole note lasts 240, and 15 of them are 3600. The file
  // has to be this large to give the signal time to arrive while it is being written.
  std::string hour = "#0 t1";  // a whole note at T1 lasts 240 seconds
  for (int i = 0; i < 15; ++i) hour += " c1";
  test::write_file(dir / "hour.mml", hour + "\n");
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    test::write_file(dir / "out.wav", "old output");
    const pid_t pid =
        test::start_process(KVMTOOL_EXECUTABLE, {"wav", "hour.mml", "out.wav"}, dir.path());
    // The signal goes as soon as the temporary file is there, while 300 MB are written.
    bool seen = false;
    // The loop watches the folder without sleeping, since the temporary file may be there only for
    // a short time. The bound keeps it from running forever if the file does not appear and the
    // process does not end.
    for (int i = 0; i < 2'000'000 && !seen; ++i) {
      seen = !partial_files(dir.path()).empty();
      // The struct is zeroed because waitid with WNOHANG returns 0 as well when no child has
      // ended, and then the process id in it is what tells the two cases apart.
      siginfo_t ended{};
      // WNOWAIT looks at the child without collecting it. It can still be waited for below, and
      // until then its id is not given to another process, so the kill that follows reaches this
      // child or nothing.
      if (!seen &&
          ::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          ended.si_pid != 0) {
        break;  // it ended first: the test fails below
      }
    }
    ::kill(pid, signal_number);
    const int status = test::wait_process(pid);
    EXPECT_TRUE(seen) << "the temporary file was never seen";
    // The process has to die by the signal, not exit with a status after cleaning up. A shell that
    // started it sees the difference and can stop a script on Ctrl-C.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_EQ(partial_files(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(test::read_file(dir / "out.wav"), "old output");
  }
}

// The MIDI file of `source`, as kvmtool writes it.
std::string midi_of(std::string_view source) {
  test::TempDir dir;
  test::write_file(dir / "tune.mml", source);
  // EXPECT and not ASSERT, as gtest's fatal checks can be used only in functions that return void.
  EXPECT_EQ(run_kvmtool_process({"midi", "tune.mml", "tune.mid"}, dir.path()).status, 0);
  return test::read_file(dir / "tune.mid");
}

test::OutputProgram kvmtool_writing() {
  // The table of cases is shared, and this says how kvmtool takes part in it: how to run it for an
  // output name, the bytes two tunes give, and by a pointer to member which field of a case holds
  // the message expected from it.
  return {
      [](const std::filesystem::path& dir, const std::string& output, test::Privileges privileges) {
        return test::run_process(KVMTOOL_EXECUTABLE, {"midi", "tune.mml", output}, dir, 0,
                                 privileges);
      },
      midi_of("#0 c\n"), midi_of(test::OUTPUT_TUNE), &test::OutputCase::kvmtool_err};
}

// The outputs go kvmc's road: links followed and kept, a file's other names,
// its mode and owner, folders, devices and long names.
TEST(OutputSafety, KeepsWhatTheUserHadTable) {
  test::check_output_cases(kvmtool_writing(), test::Privileges::KEPT);
}

// The same cases as above with privileges dropped. Root may write where a file's mode forbids it,
// so refusals that depend on permissions can show only for an ordinary user.
TEST(OutputSafety, KeepsWhatTheUserHadWithoutRootTable) {
  test::check_output_cases(kvmtool_writing(), test::Privileges::DROPPED);
}

// A full disk, or a file-size limit: status 1, the reason, nothing partial,
// the old output whole. A device is written in place, never replaced.
TEST(OutputSafety, FullDiskLeavesNothingBehind) {
  test::TempDir dir;
  test::write_file(dir / "tune.mml", TUNE);
  test::write_file(dir / "out.wav", "old output");
  // The limit is set in a shell that then becomes kvmtool through exec, so it holds for that
  // process and not for the test. With sh -c the first argument behind the script is $0, hence the
  // odd call. Passing the limit raises SIGXFSZ, which ends a process by default; status 1 and a
  // message mean that the write came back with an error.
  const test::ProcessResult limited =
      test::run_process("/bin/sh",
                        {"-c", "ulimit -f 16 && exec \"$0\" \"$@\"", KVMTOOL_EXECUTABLE, "wav",
                         "tune.mml", "out.wav"},
                        dir.path());
  EXPECT_EQ(limited.status, 1);
  EXPECT_EQ(limited.err, "kvmtool: cannot write 'out.wav': File too large\n");
  EXPECT_EQ(test::read_file(dir / "out.wav"), "old output");
  EXPECT_EQ(partial_files(dir.path()), std::vector<std::string>{});
  // The devices are stand-ins in the test's folder: a faulty road replaces
  // them, not the machine's.
  test::device_in(dir.path(), "full");
  test::device_in(dir.path(), "null");
  const test::ProcessResult full = run_kvmtool_process({"wav", "tune.mml", "full"}, dir.path());
  EXPECT_EQ(full.status, 1);
  // The same message form serves both failures, with the system's reason at its end: the limit
  // above gives "File too large", the device gives "No space left on device".
  EXPECT_EQ(full.err, "kvmtool: cannot write 'full': No space left on device\n");
  const test::ProcessResult null = run_kvmtool_process({"midi", "tune.mml", "null"}, dir.path());
  EXPECT_EQ(null.status, 0) << null.err;
  // A program that writes to a temporary file and renames it over the output would turn the device
  // into a regular file. That both are still character devices shows they were written in place.
  for (const char* device : {"full", "null"}) {
    EXPECT_TRUE(std::filesystem::is_character_file(dir / device)) << device;
  }
  EXPECT_EQ(partial_files(dir.path()), std::vector<std::string>{});
}

// What kvmtool prints that never arrives is a failure, told on standard
// error; a run that failed anyway keeps its status.
TEST(OutputSafety, LostStandardOutputIsAFailure) {
  test::TempDir dir;
  test::write_file(dir / "tune.mml", TUNE);
  test::write_file(dir / "bad.mml", "#0 c x\n");
  test::device_in(dir.path(), "full");
  struct Case {
    std::vector<std::string> arguments;
    int status;
  };
  const std::vector<Case> cases = {
      {{"check", "tune.mml"}, 1},          {{"dump", "tune.mml"}, 1}, {{"--help"}, 1},
      {{"check", "--json", "bad.mml"}, 1}, {{"check", "bad.mml"}, 1},  // nothing on stdout
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
    // The redirection is done by the shell, relative to the folder the run starts in, and exec
    // hands the redirected output on to kvmtool.
    std::vector<std::string> arguments = {"-c", "exec \"$0\" \"$@\" > full", KVMTOOL_EXECUTABLE};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const test::ProcessResult run = test::run_process("/bin/sh", arguments, dir.path());
    EXPECT_EQ(run.status, c.status);
    const std::string lost = "kvmtool: cannot write the standard output: No space left on device\n";
    // The last row alone prints nothing on standard output: its findings go to standard error and
    // a failed file has no summary. So nothing is lost there, and no message may be added. The
    // second argument is looked at only for rows that end in bad.mml, which have at least two; the
    // --help row has one.
    const bool prints = c.arguments.back() != "bad.mml" || c.arguments[1] == "--json";
    // The message about the lost output comes last, behind any findings that standard error
    // already holds.
    EXPECT_EQ(run.err.ends_with(lost), prints) << run.err;
  }
}

// A regular file is read in one piece, into room for its bytes and one more
// (to see its end); a pipe, whose size no one knows, into room that starts
// at 4096 bytes and grows.
TEST(Files, ReadWholeOfARegularFileAndOfAPipe) {
  test::TempDir dir;
  test::write_file(dir / "song.mml", std::string(10000, 'c'));
  const tool::FileBytes file = tool::read_whole_file((dir / "song.mml").string());
  EXPECT_FALSE(file.error);
  EXPECT_EQ(file.bytes.size(), 10000u);
  // The exact capacity is the point: 10000 bytes and one more. The extra byte lets the read that
  // meets the end of the file go into the same room; without it the buffer would have to grow just
  // to learn that nothing follows.
  EXPECT_EQ(file.bytes.capacity(), 10001u);

  const std::string pipe = (dir / "pipe").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Opening a pipe for writing waits until someone opens it for reading, so the writer needs a
  // thread of its own. The stream is a temporary and closes at the end of its statement, and that
  // close is what the reader sees as the end.
  std::thread writer([&] { std::ofstream(pipe, std::ios::binary) << "#0 c"; });
  const tool::FileBytes piped = tool::read_whole_file(pipe);
  // The thread is joined before anything is checked. It refers to the local path, and destroying a
  // thread that can still be joined would end the whole program.
  writer.join();
  EXPECT_FALSE(piped.error);
  EXPECT_EQ(std::string(piped.bytes.begin(), piped.bytes.end()), "#0 c");
  // Four bytes fit into the starting room, so this sees its size before any growth.
  EXPECT_GE(piped.bytes.capacity(), 4096u);
}

}  // namespace
}  // namespace kvmc

// The language server through its streams: framed requests in, framed
// responses and notifications out, compared as JSON; the framing reader's
// bytes; the editor's and the compiler's positions over the same text.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

#include "inspect/annotated.hpp"
#include "lsp/diagnostics.hpp"
#include "lsp/framing.hpp"
#include "lsp/server.hpp"
#include "lsp/text.hpp"
#include "support/utf8.hpp"
#include "test_support.hpp"

namespace kvmc::lsp {
namespace {

using nlohmann::json;

// One message as the client frames it.
std::string framed_body(std::string_view body) {
  // The length counts the body's bytes, not its characters, and the empty line ends the header:
  // "{}" becomes "Content-Length: 2", two CR LF pairs, then "{}". A wrong count here would shift
  // the start of the next frame in an input of several messages.
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// dump() throws on a string that is not UTF-8, so this serves for messages whose strings are known
// to be UTF-8. A document's text of arbitrary bytes goes through raw_json_string instead.
std::string sent(const json& message) {
  return framed_body(message.dump());
}

// `text` as a JSON string with its bytes as they are, UTF-8 or not, as an
// editor may send a document's text.
std::string raw_json_string(std::string_view text) {
  // JSON forbids a bare quote, backslash or control character inside a string, so these three
  // kinds are escaped. The rest is copied byte for byte, which is how bytes such as 0x82 reach the
  // server without being UTF-8.
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      std::array<char, 8> escape{};
      std::snprintf(escape.data(), escape.size(), "\\u%04x", static_cast<unsigned char>(c));
      quoted += escape.data();
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// The replies are in the order the server wrote them, with notifications such as
// publishDiagnostics among the answers, so tests pick them by index. The status is what serve
// returned; -1 stands until then.
struct Exchange {
  std::vector<json> replies;
  int status = -1;
};

// The input of a client that sends each message once the one before is
// answered: a byte at a time, so nothing more waits behind the last byte read.
class OneByOne final : public std::streambuf {
 public:
  explicit OneByOne(std::string text) : text_(std::move(text)) {}

 protected:
  int_type underflow() override {
    if (at_ == text_.size()) return traits_type::eof();
    char* byte = text_.data() + at_++;
    setg(byte, byte, byte + 1);
    return traits_type::to_int_type(*byte);
  }

 private:
  std::string text_;
  std::size_t at_ = 0;
};

// How the client sends: message by message, or all of it at once, so that
// every message waits in the server's input before the first is answered.
enum class Sent : std::uint8_t { ONE_BY_ONE, AT_ONCE };

// Runs the server over `input` to its end. The replies are unframed here,
// not by the reader under test.
Exchange exchange(const std::string& input, Sent sent = Sent::ONE_BY_ONE) {
  std::istringstream at_once(input);
  OneByOne one_by_one(input);
  StringOut out;
  Exchange result;
  result.status = serve(
      sent == Sent::AT_ONCE ? *at_once.rdbuf() : static_cast<std::streambuf&>(one_by_one), out);
  const std::string output = out.str();
  constexpr std::string_view HEADER = "Content-Length: ";
  for (std::size_t at = 0; at < output.size();) {
    EXPECT_EQ(output.compare(at, HEADER.size(), HEADER), 0) << output.substr(at);
    const std::size_t blank = output.find("\r\n\r\n", at);
    if (blank == std::string::npos) break;
    const std::size_t length = std::stoul(output.substr(at + HEADER.size(), blank));
    result.replies.push_back(json::parse(output.substr(blank + 4, length)));
    at = blank + 4 + length;
  }
  return result;
}

// Passing nullptr as params gives a member "params" of null, not a missing one; shutdown is sent
// that way below.
json request(int id, std::string_view method, json params) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

// The missing id is what makes it a notification: the protocol allows no response to it, so the
// tables expect none even where the server drops it as malformed.
json notification(std::string_view method, json params) {
  return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

// The same URI is written out in open(), whose message is put together as text. The two must stay
// equal, or requests built with this constant would ask for a document that was never opened.
constexpr std::string_view URI = "file:///song.mml";

// A client that shows Markdown and nests symbols, or one that prefers plain
// text and says nothing of symbols.
json initialize(bool rich = true) {
  // The order of contentFormat states the preference, so the two clients list the same formats and
  // differ in which comes first. Nested symbols, on the other hand, are asked for by a flag that
  // the plain client leaves out.
  const json text_document =
      rich ? json{{"hover", {{"contentFormat", {"markdown", "plaintext"}}}},
                  {"documentSymbol", {{"hierarchicalDocumentSymbolSupport", true}}}}
           : json{{"hover", {{"contentFormat", {"plaintext", "markdown"}}}}};
  // The id is fixed at 1, and the table of the lifecycle relies on it: the error for a second
  // initialize is expected under id 1.
  return request(1, "initialize",
                 {{"processId", nullptr}, {"capabilities", {{"textDocument", text_document}}}});
}

// The message is spliced together as text because json's dump() would throw on a text that is not
// UTF-8. The braces at the end close textDocument, params and the message. The version is 1, which
// the first published diagnostics must repeat.
std::string open(std::string_view text) {
  return framed_body(
      R"({"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": {"textDocument": )"
      R"({"uri": "file:///song.mml", "languageId": "mml", "version": 1, "text": )" +
      raw_json_string(text) + "}}}");
}

// The version defaults to the one after open()'s 1. The changes apply in order, each range read
// against the text the one before it left: on "#0 c", " x" put in at 0:4 gives "#0 c x", and then
// "d" over 0:5-0:6 gives "#0 c d". Swapping the two would give another text.
std::string change(json changes, int version = 2) {
  return sent(notification("textDocument/didChange",
                           {{"textDocument", {{"uri", URI}, {"version", version}}},
                            {"contentChanges", std::move(changes)}}));
}

// Hovers carry id 2 throughout. Where a case sends two of them, their replies are told apart by
// order alone.
std::string hover(std::size_t line, std::size_t character) {
  return sent(request(2, "textDocument/hover",
                      {{"textDocument", {{"uri", URI}}},
                       {"position", {{"line", line}, {"character", character}}}}));
}

// A range as the tests write it: "1:3-1:6".
json range(std::string_view text) {
  // The text is copied into a string because sscanf needs a terminator, which a string_view does
  // not promise. A number that cannot be read leaves its variable, and those behind it, at 0, so a
  // typo in a table shows up as a wrong range and not as an error.
  std::size_t l1 = 0, c1 = 0, l2 = 0, c2 = 0;
  std::sscanf(std::string(text).c_str(), "%zu:%zu-%zu:%zu", &l1, &c1, &l2, &c2);
  return {{"start", {{"line", l1}, {"character", c1}}}, {"end", {{"line", l2}, {"character", c2}}}};
}

// What serve answers to `input` sent after initialize, initialized and the
// opening of `text`, less the answers to those three.
std::vector<json> after_opening(std::string_view text, const std::string& input) {
  // Two messages come back for the three sent: the result of initialize and the diagnostics
  // published for the opened text. The initialized notification has no answer.
  const Exchange result = exchange(
      sent(initialize()) + sent(notification("initialized", json::object())) + open(text) + input);
  EXPECT_GE(result.replies.size(), 2u);
  // EXPECT does not leave the function, and stepping two replies past the beginning of a shorter
  // vector would be undefined. The empty list returned here makes the caller's comparison fail
  // too, unless it expects nothing, in which case the line above has already failed the test.
  if (result.replies.size() < 2) return {};
  return {result.replies.begin() + 2, result.replies.end()};
}

TEST(Lsp, InitializeAdvertisesTheServer) {
  const Exchange result = exchange(sent(initialize()));
  ASSERT_EQ(result.replies.size(), 1u);
  EXPECT_EQ(result.replies[0], json::parse(R"({"jsonrpc": "2.0", "id": 1, "result": {
      "capabilities": {"positionEncoding": "utf-16",
                       "textDocumentSync": {"openClose": true, "change": 2},
                       "hoverProvider": true, "documentSymbolProvider": true,
                       "completionProvider": {"triggerCharacters": ["#", "@"]},
                       "codeActionProvider": {"codeActionKinds": ["quickfix", "source.fixAll"]}},
      "serverInfo": {"name": "kvmtool lsp", "version": "0.03"}}})"));
}

// `reply` without the warnings for a channel that begins without an "l": the
// tables' songs are short channels written so, and the rule has its own
// table in the check's tests.
json without_default_length(json reply) {
  if (reply.value("method", "") != "textDocument/publishDiagnostics") return reply;
  json& diagnostics = reply["params"]["diagnostics"];
  json kept = json::array();
  for (json& diagnostic : diagnostics) {
    if (diagnostic.value("code", "") != "no-default-length") kept.push_back(std::move(diagnostic));
  }
  diagnostics = std::move(kept);
  return reply;
}

// `replies` as written in a table: a JSON array, each reply without its "jsonrpc".
void expect_replies(const std::vector<json>& got, std::string_view replies) {
  json expected = json::parse(replies);
  for (json& reply : expected) reply["jsonrpc"] = "2.0";
  json shown = json::array();
  for (const json& reply : got) shown.push_back(without_default_length(reply));
  EXPECT_EQ(shown, expected) << shown.dump(1);
}

// The lifecycle: what is answered before initialize, after shutdown, and the
// exit status. Initialize's own result is left out of the replies compared.
TEST(Lsp, LifecycleTable) {
  // Id 9 sets the answer to shutdown apart from initialize's 1 and hover's 2.
  const std::string shutdown = sent(request(9, "shutdown", nullptr));
  const std::string exit = sent(notification("exit", nullptr));
  struct Case {
    const char* label;
    std::string input;
    std::string replies;
    int status;
  };
  // Status 0 takes both a shutdown and an exit behind it; either one alone ends in 1. A dropped
  // notification has no reply to look at, so its effect is tested: a hover behind the too early
  // didOpen finds no open document. The hover sent after shutdown gets an error and does not
  // disturb the status 0 that follows.
  const std::vector<Case> cases = {
      {"shutdown then exit", sent(initialize()) + shutdown + exit, R"([{"id": 9, "result": null}])",
       0},
      {"exit without shutdown", sent(initialize()) + exit, "[]", 1},
      {"exit before initialize", exit, "[]", 1},
      {"end of input without exit", sent(initialize()) + shutdown, R"([{"id": 9, "result": null}])",
       1},
      {"request before initialize", hover(0, 0) + sent(initialize()),
       R"([{"id": 2, "error": {"code": -32002, "message": "the server is not initialized yet"}}])",
       1},
      {"notification before initialize is dropped",
       open("#0 c0") + sent(initialize()) + hover(0, 3),
       R"([{"id": 2, "error": {"code": -32602,
                               "message": "the document is not open: file:///song.mml"}}])",
       1},
      {"initialize twice", sent(initialize()) + sent(initialize()),
       R"([{"id": 1, "error": {"code": -32600, "message": "initialize came twice"}}])", 1},
      {"requests after shutdown", sent(initialize()) + shutdown + hover(0, 0) + shutdown + exit,
       R"([{"id": 9, "result": null},
           {"id": 2, "error": {"code": -32600, "message": "the server is shut down"}},
           {"id": 9, "error": {"code": -32600, "message": "the server is shut down"}}])",
       0},
      {"notifications after shutdown are dropped",
       sent(initialize()) + shutdown + open("#0 c") + exit, R"([{"id": 9, "result": null}])", 0},
      {"initialized and cancel are accepted",
       sent(initialize()) + sent(notification("initialized", json::object())) +
           sent(notification("$/cancelRequest", {{"id", 1}})) + shutdown,
       R"([{"id": 9, "result": null}])", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Exchange result = exchange(c.input);
    EXPECT_EQ(result.status, c.status);
    // Initialize's successful result is recognised by its capabilities, wherever it stands among
    // the replies. The error for a second initialize has no "result" and stays in the comparison.
    std::erase_if(result.replies, [](const json& reply) {
      // The first test guards the second: on a const json, operator[] with a missing key is
      // undefined behaviour. A result of null, as shutdown has, is fine, for contains() is false
      // on anything but an object.
      return reply.contains("result") && reply["result"].contains("capabilities");
    });
    expect_replies(result.replies, c.replies);
  }
}

// "0:3-0:6 warning length-zero-ticks: a note of zero ticks": a published
// diagnostic as the diagnostics table writes it; source "kvmc" is checked here.
// An error's note, the message's second line, is left out: the table below is of ranges.
std::string summary(json diagnostic) {
  // The diagnostic is taken by value so that it is not const here: a missing member then reads as
  // null and the comparison fails, where a const json would give undefined behaviour.
  EXPECT_EQ(diagnostic["source"], "kvmc");
  const std::string message = diagnostic["message"].get<std::string>();
  json& range = diagnostic["range"];
  // Severities 1 and 2 are the protocol's error and warning; any other value is written as
  // "information". A message without a line break is kept whole, since find() then returns npos
  // and substr takes everything.
  return std::to_string(range["start"]["line"].get<int>()) + ":" +
         std::to_string(range["start"]["character"].get<int>()) + "-" +
         std::to_string(range["end"]["line"].get<int>()) + ":" +
         std::to_string(range["end"]["character"].get<int>()) +
         (diagnostic["severity"] == 1   ? " error "
          : diagnostic["severity"] == 2 ? " warning "
                                        : " information ") +
         diagnostic["code"].get<std::string>() + ": " + message.substr(0, message.find('\n'));
}

// What is published for a document as it is opened: ranges in UTF-16 units
// on the editor's lines, whatever the bytes.
TEST(Lsp, DiagnosticsTable) {
  const std::string full = "#0 " + std::string(1024, 'c');  // no room for the end marker
  std::string too_many;
  for (int i = 0; i < 256; ++i) too_many += "@1\n";
  struct Case {
    const char* label;
    std::string text;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"clean", "#0 c d e\n", {}},
      {"a warning", "#0 c%0 d\n", {"0:3-0:6 warning length-zero-ticks: a note of zero ticks"}},
      {"a skipped line",
       "#7 c\n",
       {"0:0-0:1 warning skipped-channel-line: line skipped: \"#\" is not followed by a channel "
        "0 to 3",
        "0:0-0:1 warning no-channel-lines: no channel lines (#0 to #3): the song is empty"}},
      {"a NUL byte",
       std::string("#0 c\0 d\n", 8),
       {"0:4-0:5 warning nul-byte: a NUL byte ends the scanning of this line"}},
      {"a song file",
       std::string("ZTKV\x10\x00\x00\x00\x02\x00\x03\x00\x4B\x00\x00\x00", 16),
       {"0:0-0:0 error song-file: this is a song file, not MML"}},
      {"warnings, then the error",
       "#0 c%0 x c%0\n",
       {"0:3-0:6 warning length-zero-ticks: a note of zero ticks",
        "0:7-0:8 error compile-error: Invalid MML"}},
      {"channels of different lengths",
       "#0 c\n#1 c c\n",
       {"0:0-0:1 warning channel-lengths: channels differ in length: channel 0 48 ticks, "
        "channel 1 96 ticks"}},
      // An error covers its whole token, blanks behind it not counted.
      {"a character that begins no command",
       "#0 c d x e",
       {"0:7-0:8 error compile-error: Invalid MML"}},
      {"L out of range", "#0 l%300 c", {"0:3-0:8 error compile-error: Invalid parameter(Ln)"}},
      {"O out of range", "#0 o 9", {"0:3-0:6 error compile-error: Invalid parameter(On)"}},
      {"length 0, blanks and a comment behind",
       "#0 c0   ; x",
       {"0:3-0:5 error compile-error: Can't use length 0"}},
      {"a pair without its second number",
       "#0 @s1, c",
       {"0:3-0:7 error compile-error: Invalid MML"}},
      {"a command at the end without its number",
       "#0 c t",
       {"0:5-0:6 error compile-error: Invalid MML"}},
      {"a pair cut by the end of the line", "#0 @s1", {"0:3-0:6 error compile-error: Invalid MML"}},
      {"octave below 1", "#0 o1 <", {"0:6-0:7 error compile-error: Too low octave"}},
      {"a repeat", "#0 c [ d", {"0:5-0:6 error compile-error: Not supported yet!"}},
      {"a note past the code area",
       full + "c",
       {"0:1027-0:1028 error compile-error: Channel code too long"}},
      {"an end marker past the code area: the channel's last line",
       full,
       {"0:0-0:1 error compile-error: Channel code too long"}},
      {"the 256th entry", too_many, {"255:0-255:1 error compile-error: Too many definitions"}},
      // Lines and columns as the editor counts them.
      {"a byte-order mark: one unit in front of line 1",
       "\xEF\xBB\xBF#0 c0",
       {"0:4-0:6 error compile-error: Can't use length 0"}},
      {"CR LF line ends", "#0 c\r\n#0 d0\r\n", {"1:3-1:5 error compile-error: Can't use length 0"}},
      {"a lone CR ends the editor's line, not the compiler's",
       "#0 c\rd e0\n",
       {"1:2-1:4 error compile-error: Can't use length 0"}},
      {"Shift-JIS bytes in a comment",
       "; \x82\xA0\x82\xA2\n#0 c0\n",
       {"1:3-1:5 error compile-error: Can't use length 0"}},
      {"a Shift-JIS byte in the music: one unit",
       "#0 c \x82\xA0 d",
       {"0:5-0:6 error compile-error: Invalid MML"}},
      {"a two-byte character in the music",
       "#0 c \xC3\xA9 d",
       {"0:5-0:6 error compile-error: Invalid MML"}},
      {"a four-byte character: two units",
       "#0 c \xF0\x9F\x8E\xB5 d",
       {"0:5-0:7 error compile-error: Invalid MML"}},
      {"nothing behind Ctrl-Z is read", "#0 c\x1A x", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Exchange result = exchange(sent(initialize()) + open(c.text));
    ASSERT_EQ(result.replies.size(), 2u);
    json published = without_default_length(result.replies[1]);  // a member missing reads as null
    EXPECT_EQ(published["method"], "textDocument/publishDiagnostics");
    EXPECT_EQ(published["params"]["uri"], URI);
    EXPECT_EQ(published["params"]["version"], 1);
    std::vector<std::string> got;
    for (const json& diagnostic : published["params"]["diagnostics"])
      got.push_back(summary(diagnostic));
    EXPECT_EQ(got, c.expected);
  }
}

// A document of many findings: the first ones, the error kept, and one that
// says how many more there are. Check shows at most 100 warnings of one code,
// so the document has a dozen codes, 110 lines of each.
std::string many_findings() {
  const std::vector<std::string_view> lines = {"#4 c",    "@X1",       "c d e",     "#0 &",
                                               "#0 ^8",   "#0 v21",    "#0 o8 b+",  "#1 q9",
                                               "#1 o1 c", "#2 t70000", "#2 o4 c%0", "#3 o4 c%5000"};
  std::string text;
  // With 110 lines of each kind, every code passes its limit of 100. Twelve codes at 100 each come
  // to 1200 findings, above the 1000 that are published, so both limits are at work in one
  // document.
  for (int i = 0; i < 110; ++i) {
    for (std::string_view line : lines) text += std::string(line) + "\n";
  }
  return text;
}

TEST(Lsp, DiagnosticsAreCappedPerDocument) {
  const std::string findings = many_findings();
  std::string storm;  // an error on every line
  for (int i = 0; i < 3000; ++i) storm += "#0 x\n";
  struct Case {
    const char* label;
    std::string text;
    std::ptrdiff_t errors;  // of those published
  };
  for (const Case& c :
       {Case{"warnings only", findings, 0}, Case{"warnings, then the error", findings + "#0 x", 1},
        Case{"errors only", storm, 1000}}) {
    SCOPED_TRACE(c.label);
    const std::size_t all = annotate_source(test::as_bytes(c.text)).diagnostics.size();
    ASSERT_GT(all, 1100u);  // a compile that keeps them all
    const Exchange result = exchange(sent(initialize()) + open(c.text));
    ASSERT_EQ(result.replies.size(), 2u);
    const json& diagnostics = result.replies[1]["params"]["diagnostics"];
    ASSERT_EQ(diagnostics.size(), 1001u);
    EXPECT_EQ(summary(diagnostics[1000]).substr(summary(diagnostics[1000]).find(' ') + 1),
              "information more-diagnostics: " + std::to_string(all - 1000) +
                  " more warnings from here on are not shown; kvmtool check lists them all");
    const auto errors = std::count_if(diagnostics.begin(), diagnostics.end(),
                                      [](const json& d) { return d["severity"] == 1; });
    EXPECT_EQ(errors, c.errors);
  }
}

// The id is a parameter so that an outline can be told from a hover, id 2, in the same session,
// and from a shutdown.
std::string symbols(int id) {
  return sent(request(id, "textDocument/documentSymbol", {{"textDocument", {{"uri", URI}}}}));
}

// Closing is answered by an empty list of diagnostics, so that the editor drops its marks; that
// notification has no version, unlike those for an opening or a change.
std::string close() {
  return sent(notification("textDocument/didClose", {{"textDocument", {{"uri", URI}}}}));
}

// An incremental change: `text` in place of the range "l:c-l:c".
json edit(std::string_view at, std::string_view text) {
  // An empty range inserts. Columns are UTF-16 units: in "#0 c ; " followed by a three-, a four-
  // and a two-byte character, the first seven units are ASCII and the three characters add 1, 2
  // and 1, so the line ends at column 11, although it has 16 bytes.
  return {{"range", range(at)}, {"text", text}};
}

// The song the request cases start from: channels 0 to 2, one entry of each table.
constexpr std::string_view SONG =
    "; a little tune\n"               // 0
    "@1\n"                            // 1
    "@A7 strings\n"                   // 2
    "#0 t120 o5 l8 c8 d4. r\n"        // 3
    "#1 v12 o3 c+ > e- <\n"           // 4
    "#0 ^4 w16 @5 |\n"                // 5
    "#2 l1 r r c4 ; the third bar\n"  // 6
    "@p2\n";                          // 7

// A hover reply as the table writes it: the Markdown and the range.
std::string hovered(std::string_view range_text, std::string_view value) {
  // The reply is returned as text so that a table row can join several with commas between
  // brackets; dump() escapes the line breaks in the value. The id is the one hover() sends, and
  // the kind is Markdown because after_opening starts the client that prefers it.
  return json({{"id", 2},
               {"result",
                {{"contents", {{"kind", "markdown"}, {"value", value}}},
                 {"range", range(range_text)}}}})
      .dump();
}

// The diagnostics are passed as JSON text and parsed here, so "[]" stands for a clean document.
// Unlike the rows of the diagnostics table, these carry the whole message, with the second line
// that explains an error.
std::string published(int version, std::string_view diagnostics) {
  return json({{"method", "textDocument/publishDiagnostics"},
               {"params",
                {{"uri", URI}, {"version", version}, {"diagnostics", json::parse(diagnostics)}}}})
      .dump();
}

// Requests and changes over an open document: each input sent after
// initialize, initialized and the opening of its text, and what comes back.
TEST(Lsp, DocumentTable) {
  // Texts are views, of SONG or of literals, and outlive the table. The input may hold several
  // messages, and the replies must list what all of them bring back, published diagnostics
  // included.
  struct Case {
    const char* label;
    std::string_view text;
    std::string input;
    std::string replies;
  };
  // A beat is 48 ticks and a bar 192. In SONG, channel 0's first line lasts 24 + 72 + 24 = 120
  // ticks, so its second begins at bar 1, beat 3 + 24. A note's byte is its code doubled, plus 1
  // if a length follows: c in octave 5 is 48, so c8 is 61 18. A length keeps 12 bits: 5000 - 4096
  // = 904, hence F3 88, and 904 = 4 * 192 + 2 * 48 + 40 is bar 5, beat 3 + 40.
  const std::vector<Case> cases = {
      // Hover on the parts of a channel line: what each is, its bytes, where in time.
      {"hover on a note", SONG, hover(3, 14),
       "[" +
           hovered("3:14-3:16",
                   "`c8`: note c, octave 5 (code 48), 24 ticks; bytes `61 18`\n\n"
                   "channel 0, tick 0 = bar 1, beat 1") +
           "]"},
      {"hover inside a dotted note", SONG, hover(3, 19),
       "[" +
           hovered("3:17-3:20",
                   "`d4.`: note d, octave 5 (code 50), 72 ticks; bytes `65 48`\n\n"
                   "channel 0, tick 24 = bar 1, beat 1 + 24 ticks") +
           "]"},
      {"hover on a rest of the default length", SONG, hover(3, 21),
       "[" +
           hovered("3:21-3:22",
                   "`r`: rest, the default length, 24 ticks; bytes `00`\n\n"
                   "channel 0, tick 96 = bar 1, beat 3") +
           "]"},
      {"hover on a command", SONG, hover(3, 3),
       "[" +
           hovered("3:3-3:7",
                   "`t120`: tempo 120; bytes `C0 78 00`\n\n"
                   "channel 0, tick 0 = bar 1, beat 1") +
           "]"},
      {"hover on a note with an accidental", SONG, hover(4, 11),
       "[" +
           hovered("4:10-4:12",
                   "`c+`: note c+, octave 3 (code 25), the default length, 48 ticks; "
                   "bytes `32`\n\nchannel 1, tick 0 = bar 1, beat 1") +
           "]"},
      {"hover on an octave step", SONG, hover(4, 13),
       "[" +
           hovered("4:13-4:14",
                   "`>`: octave up, to 4; no bytes\n\n"
                   "channel 1, tick 48 = bar 1, beat 2") +
           "]"},
      {"hover on a tie", SONG, hover(5, 3),
       "[" +
           hovered("5:3-5:5",
                   "`^4`: tie: its length, 48 ticks, is checked and dropped; no bytes\n\n"
                   "channel 0, tick 120 = bar 1, beat 3 + 24 ticks") +
           "]"},
      {"hover on a W event", SONG, hover(5, 6),
       "[" +
           hovered("5:6-5:9",
                   "`w16`: W event, 12 ticks; bytes `03 0C`\n\n"
                   "channel 0, tick 120 = bar 1, beat 3 + 24 ticks") +
           "]"},
      {"hover on a command that compiles to nothing", SONG, hover(5, 10),
       "[" +
           hovered("5:10-5:12",
                   "`@5`: compiles to nothing; no bytes\n\n"
                   "channel 0, tick 132 = bar 1, beat 3 + 36 ticks") +
           "]"},
      {"hover on a note in the third bar", SONG, hover(6, 10),
       "[" +
           hovered("6:10-6:12",
                   "`c4`: note c, octave 4 (code 36), 48 ticks; bytes `49 30`\n\n"
                   "channel 2, tick 384 = bar 3, beat 1") +
           "]"},
      {"hover on a default length", SONG, hover(6, 3),
       "[" +
           hovered("6:3-6:5",
                   "`l1`: default length 192 ticks from here on; bytes `C1 C0`\n\n"
                   "channel 2, tick 0 = bar 1, beat 1") +
           "]"},
      {"hover on a channel line's head", SONG, hover(5, 1),
       "[" +
           hovered("5:0-5:2",
                   "`#0`: a line of channel 0, from tick 120 = bar 1, beat 3 + 24 ticks\n\n"
                   "octave 5, default length 24 ticks at its start") +
           "]"},
      {"hover on a definition line", SONG, hover(2, 6),
       "[" + hovered("2:0-2:3", "`@A7`: A table, entry number 7 (the table's 1st entry)") + "]"},
      {"hover on a W entry", SONG, hover(1, 0),
       "[" + hovered("1:0-1:2", "`@1`: W table, entry number 1 (the table's 1st entry)") + "]"},
      {"hover on a comment line", SONG, hover(0, 3), R"([{"id": 2, "result": null}])"},
      {"hover on a blank between tokens", SONG, hover(3, 2), R"([{"id": 2, "result": null}])"},
      {"hover on a comment behind the music", SONG, hover(6, 16), R"([{"id": 2, "result": null}])"},
      {"hover past the end", SONG, hover(40, 0), R"([{"id": 2, "result": null}])"},
      {"hover behind an error", "#0 c x d", hover(0, 7), R"([{"id": 2, "result": null}])"},
      // The player stops at the first end marker, whatever wrote it: q61's byte is one.
      {"hover behind the end marker", "#0 c q61 d", hover(0, 9),
       "[" +
           hovered("0:9-0:10",
                   "`d`: note d, octave 4 (code 38), the default length, 48 ticks; bytes `4C`\n\n"
                   "channel 0, not played: behind its end marker") +
           "]"},
      {"hover on a line head behind blanks", "#  1 c\n", hover(0, 2),
       "[" +
           hovered("0:0-0:4",
                   "`#  1`: a line of channel 1, from tick 0 = bar 1, beat 1\n\n"
                   "octave 4, default length 48 ticks at its start") +
           "]"},
      {"a length past 12 bits plays its low 12", "#0 c%5000 d", hover(0, 3) + hover(0, 10),
       "[" +
           hovered("0:3-0:9",
                   "`c%5000`: note c, octave 4 (code 36), 5000 ticks, played as 904 "
                   "ticks; bytes `49 F3 88`\n\nchannel 0, tick 0 = bar 1, beat 1") +
           "," +
           hovered("0:10-0:11",
                   "`d`: note d, octave 4 (code 38), the default length, 48 ticks; "
                   "bytes `4C`\n\nchannel 0, tick 904 = bar 5, beat 3 + 40 ticks") +
           "]"},
      {"hover after a change sees the new text", SONG,
       hover(3, 14) + change(json::array({{{"text", "#0 r c8\n"}}})) + hover(0, 5),
       "[" +
           hovered("3:14-3:16",
                   "`c8`: note c, octave 5 (code 48), 24 ticks; bytes `61 18`\n\n"
                   "channel 0, tick 0 = bar 1, beat 1") +
           "," + published(2, "[]") + "," +
           hovered("0:5-0:7",
                   "`c8`: note c, octave 4 (code 36), 24 ticks; bytes `49 18`\n\n"
                   "channel 0, tick 48 = bar 1, beat 2") +
           "]"},
      {"document symbols", SONG, symbols(3), R"([{"id": 3, "result": [
          {"name": "channel 0", "detail": "2 lines", "kind": 3,
           "range": {"start": {"line": 3, "character": 0}, "end": {"line": 5, "character": 14}},
           "selectionRange": {"start": {"line": 3, "character": 0}, "end": {"line": 3, "character": 1}}},
          {"name": "channel 1", "detail": "1 line", "kind": 3,
           "range": {"start": {"line": 4, "character": 0}, "end": {"line": 4, "character": 19}},
           "selectionRange": {"start": {"line": 4, "character": 0}, "end": {"line": 4, "character": 1}}},
          {"name": "channel 2", "detail": "1 line", "kind": 3,
           "range": {"start": {"line": 6, "character": 0}, "end": {"line": 6, "character": 28}},
           "selectionRange": {"start": {"line": 6, "character": 0}, "end": {"line": 6, "character": 1}}},
          {"name": "W 1", "detail": "W table entry", "kind": 14,
           "range": {"start": {"line": 1, "character": 0}, "end": {"line": 1, "character": 2}},
           "selectionRange": {"start": {"line": 1, "character": 0}, "end": {"line": 1, "character": 1}}},
          {"name": "A 7", "detail": "A table entry", "kind": 14,
           "range": {"start": {"line": 2, "character": 0}, "end": {"line": 2, "character": 11}},
           "selectionRange": {"start": {"line": 2, "character": 0}, "end": {"line": 2, "character": 1}}},
          {"name": "P 2", "detail": "P table entry", "kind": 14,
           "range": {"start": {"line": 7, "character": 0}, "end": {"line": 7, "character": 3}},
           "selectionRange": {"start": {"line": 7, "character": 0}, "end": {"line": 7, "character": 1}}}
        ]}])"},
      {"document symbols of a source with an error: the compile goes on behind it",
       "#1 c\n@2\n#0 x\n@3\n", symbols(3),
       R"([{"id": 3, "result": [
          {"name": "channel 0", "detail": "1 line", "kind": 3,
           "range": {"start": {"line": 2, "character": 0}, "end": {"line": 2, "character": 4}},
           "selectionRange": {"start": {"line": 2, "character": 0}, "end": {"line": 2, "character": 1}}},
          {"name": "channel 1", "detail": "1 line", "kind": 3,
           "range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 4}},
           "selectionRange": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 1}}},
          {"name": "W 2", "detail": "W table entry", "kind": 14,
           "range": {"start": {"line": 1, "character": 0}, "end": {"line": 1, "character": 2}},
           "selectionRange": {"start": {"line": 1, "character": 0}, "end": {"line": 1, "character": 1}}},
          {"name": "W 3", "detail": "W table entry", "kind": 14,
           "range": {"start": {"line": 3, "character": 0}, "end": {"line": 3, "character": 2}},
           "selectionRange": {"start": {"line": 3, "character": 0}, "end": {"line": 3, "character": 1}}}
        ]}])"},
      // Changes: whole texts and ranges, each published with its version.
      {"a change of the whole text", SONG, change(json::array({{{"text", "#0 c x"}}}), 7),
       "[" + published(7, R"([{"range": {"start": {"line": 0, "character": 5},
                                        "end": {"line": 0, "character": 6}},
                              "severity": 1, "source": "kvmc", "code": "compile-error",
                              "message": "Invalid MML\n'x' begins no command"}])") +
           "]"},
      // Malformed changes are dropped whole: nothing is published, the text stays.
      {"a change without contentChanges", "#0 c x\n",
       sent(notification("textDocument/didChange",
                         {{"textDocument", {{"uri", URI}, {"version", 2}}}})) +
           hover(0, 3),
       "[" +
           hovered("0:3-0:4",
                   "`c`: note c, octave 4 (code 36), the default length, 48 ticks; bytes "
                   "`48`\n\nchannel 0, tick 0 = bar 1, beat 1") +
           "]"},
      {"a range with only its start malformed", "#0 c\n",
       change(json::array({{{"range",
                             {{"start", {{"line", -1}, {"character", 0}}},
                              {"end", {{"line", 0}, {"character", 4}}}}},
                            {"text", "#0 x"}}})) +
           hover(0, 3),
       "[" +
           hovered("0:3-0:4",
                   "`c`: note c, octave 4 (code 36), the default length, 48 ticks; bytes "
                   "`48`\n\nchannel 0, tick 0 = bar 1, beat 1") +
           "]"},
      {"a range with only its end malformed", "#0 c\n",
       change(json::array({{{"range",
                             {{"start", {{"line", 0}, {"character", 0}}},
                              {"end", {{"line", 0}, {"character", "4"}}}}},
                            {"text", "#0 x"}}})) +
           hover(0, 3),
       "[" +
           hovered("0:3-0:4",
                   "`c`: note c, octave 4 (code 36), the default length, 48 ticks; bytes "
                   "`48`\n\nchannel 0, tick 0 = bar 1, beat 1") +
           "]"},
      {"a range fixes the error", "#0 c d x e\n", change(json::array({edit("0:7-0:8", "f")})),
       "[" + published(2, "[]") + "]"},
      {"ranges apply one after the other", "#0 c\n",
       change(json::array({edit("0:4-0:4", " x"), edit("0:5-0:6", "d")})) + hover(0, 5),
       "[" + published(2, "[]") + "," +
           hovered("0:5-0:6",
                   "`d`: note d, octave 4 (code 38), the default length, 48 ticks; "
                   "bytes `4C`\n\nchannel 0, tick 48 = bar 1, beat 2") +
           "]"},
      {"a range behind two- to four-byte characters counts UTF-16 units",
       "#0 c ; \xE2\x99\xAA\xF0\x9F\x8E\xB5\xC3\xA9\n",
       change(json::array({edit("0:11-0:11", "\n#1 c0")})),
       "[" + published(2, R"x([{"range": {"start": {"line": 1, "character": 3},
                                        "end": {"line": 1, "character": 5}},
                              "severity": 1, "source": "kvmc", "code": "compile-error",
                              "message": "Can't use length 0\nc0 has the length number 0: a length n is 192/n ticks, so n begins at 1 (%0 is zero ticks)"}])x") +
           "]"},
      {"a range that ends before it starts removes nothing", "#0 c\n#1 d\n",
       change(json::array({edit("0:4-0:2", " e")})),
       "[" + published(2, R"([{"range": {"start": {"line": 1, "character": 0},
                                        "end": {"line": 1, "character": 1}},
                              "severity": 2, "source": "kvmc", "code": "channel-lengths",
                              "message": "channels differ in length: channel 0 96 ticks, channel 1 48 ticks"}])") +
           "]"},
      {"a column past the line's end stops at it", "#0 c\n#1 d\n",
       change(json::array({edit("0:99-0:99", " x")})),
       "[" + published(2, R"([{"range": {"start": {"line": 0, "character": 5},
                                        "end": {"line": 0, "character": 6}},
                              "severity": 1, "source": "kvmc", "code": "compile-error",
                              "message": "Invalid MML\n'x' begins no command"}])") +
           "]"},
      {"a line past the end stops at the end of the text", "#0 c\n",
       change(json::array({edit("9:0-9:5", "#0 x")})),
       "[" + published(2, R"([{"range": {"start": {"line": 1, "character": 3},
                                        "end": {"line": 1, "character": 4}},
                              "severity": 1, "source": "kvmc", "code": "compile-error",
                              "message": "Invalid MML\n'x' begins no command"}])") +
           "]"},
      {"closing clears the diagnostics; the document is gone", "#0 x", close() + hover(0, 3),
       R"([{"method": "textDocument/publishDiagnostics",
            "params": {"uri": "file:///song.mml", "diagnostics": []}},
           {"id": 2, "error": {"code": -32602, "message": "the document is not open: file:///song.mml"}}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A case whose input is a dropped change is followed by a hover: its reply coming first shows
    // that nothing was published, and its content that the old text is still there.
    expect_replies(after_opening(c.text, c.input), c.replies);
  }
}

// "publish v3: 0:3-0:4 error compile-error: Invalid MML", "hover 0:7-0:8",
// "id 5": each reply in a line, for a session's shape.
std::string shape(const json& reply) {
  if (reply.value("method", "") == "textDocument/publishDiagnostics") {
    const json& params = reply["params"];
    std::string text = "publish";
    if (params.contains("version")) text += " v" + std::to_string(params["version"].get<int>());
    text += ":";
    for (const json& diagnostic : params["diagnostics"]) text += " " + summary(diagnostic);
    return text;
  }
  if (reply.contains("result") && reply["result"].is_object() &&
      reply["result"].contains("contents")) {
    const json& start = reply["result"]["range"]["start"];
    const json& end = reply["result"]["range"]["end"];
    return "hover " + std::to_string(start["line"].get<int>()) + ":" +
           std::to_string(start["character"].get<int>()) + "-" +
           std::to_string(end["line"].get<int>()) + ":" +
           std::to_string(end["character"].get<int>());
  }
  return "id " + reply["id"].dump();
}

// Messages that wait in the input together are each applied in order, and a
// document is compiled once, when a request needs it or when no more wait:
// one publication, of the last version, where one message at a time gets one
// for each change. Each change appends a note to the second line, so only the
// changes applied in order give its last text, "#0 c d e f g a".
TEST(Lsp, ChangesWaitingTogetherAreCompiledOnce) {
  std::string notes;
  int version = 1;
  for (const char* note : {" c", " d", " e", " f", " g", " a"}) {
    notes += change(json::array({edit("1:99-1:99", note)}), ++version);
  }
  const std::string start = sent(initialize()) + open("#1 x\n#0");
  // The hovers are on the "a", last in the line.
  struct Case {
    const char* label;
    Sent sent;
    std::string input;
    std::vector<std::string> replies;  // behind the initialize's
  };
  const std::string error = "0:3-0:4 error compile-error: Invalid MML";
  const std::vector<Case> cases = {
      {"one by one: a publication for each",
       Sent::ONE_BY_ONE,
       notes + hover(1, 13),
       {"publish v1: " + error, "publish v2: " + error, "publish v3: " + error,
        "publish v4: " + error, "publish v5: " + error, "publish v6: " + error,
        "publish v7: " + error, "hover 1:13-1:14"}},
      {"at once: the last version's, before the hover",
       Sent::AT_ONCE,
       notes + hover(1, 13),
       {"publish v7: " + error, "hover 1:13-1:14"}},
      {"at once, the error taken back last",
       Sent::AT_ONCE,
       notes + change(json::array({edit("0:0-0:2", ";")}), 8) + hover(1, 13),
       {"publish v8:", "hover 1:13-1:14"}},
      {"at once, a request between: each part published once",
       Sent::AT_ONCE,
       notes.substr(0, notes.size() / 2) + symbols(5) + notes.substr(notes.size() / 2),
       {"publish v4: " + error, "id 5", "publish v7: " + error}},
      {"at once, then closed: only the close's", Sent::AT_ONCE, notes + close(), {"publish:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Exchange result = exchange(start + c.input, c.sent);
    ASSERT_FALSE(result.replies.empty());
    std::vector<std::string> got;
    for (auto at = result.replies.begin() + 1; at != result.replies.end(); ++at) {
      got.push_back(shape(without_default_length(*at)));
    }
    EXPECT_EQ(got, c.replies);
  }
  // The hover behind the burst is of the last text.
  const Exchange burst = exchange(start + notes + hover(1, 13), Sent::AT_ONCE);
  ASSERT_EQ(burst.replies.size(), 3u);
  EXPECT_EQ(burst.replies[2]["result"]["contents"]["value"].get<std::string>().substr(0, 6),
            "`a`: n");
}

// Input that is not what it should be: each gets the error the protocol
// names, or is dropped if it is a notification, and the server goes on to
// answer the shutdown sent behind it.
TEST(Lsp, BadInputTable) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    const char* label;
    std::string input;
    std::string replies;  // before the shutdown's
  };
  const auto parse_error = [](std::string_view message) {
    return R"([{"id": null, "error": {"code": -32700, "message": ")" + std::string(message) +
           R"("}}])";
  };
  const auto invalid_request = [](std::string_view id, std::string_view message) {
    return R"([{"id": )" + std::string(id) + R"(, "error": {"code": -32600, "message": ")" +
           std::string(message) + R"("}}])";
  };
  const std::vector<Case> cases = {
      // Frames.
      {"a length that is no number", "Content-Length: abc\r\n\r\n{}",
       parse_error("malformed message: Content-Length is not a decimal number")},
      {"a negative length", "Content-Length: -1\r\n\r\n",
       parse_error("malformed message: Content-Length is not a decimal number")},
      {"no length", "Content-Type: application/vscode-jsonrpc\r\n\r\n{}",
       parse_error("malformed message: a header has no Content-Length")},
      {"two lengths", "Content-Length: 2\r\ncontent-length: 2\r\n\r\n{}",
       parse_error("malformed message: a header has two Content-Length fields")},
      {"a bad frame whose body ends like the next header begins", "Content-Length: x\r\n\r\nabc",
       parse_error("malformed message: Content-Length is not a decimal number")},
      {"a line that is no header", "hello\r\n\r\n",
       parse_error("malformed message: a header line has no ':'")},
      {"a length over the limit", "Content-Length: 67108865\r\n\r\n",
       parse_error("malformed message: Content-Length is over the limit of 67108864 bytes")},
      {"an endless header line", "X-Note: " + std::string(5000, 'a') + "\r\n\r\n",
       parse_error("malformed message: a header line is longer than 4096 bytes")},
      {"stray line breaks between messages", "\r\n\n\r\n", "[]"},
      {"bare LF line ends and other fields", "content-length: 2\nContent-Type: x\n\n{}",
       invalid_request("null", "a message without a method")},
      // Bodies.
      {"not JSON", framed_body("{\"jsonrpc\": "), parse_error("the message is not valid JSON")},
      {"not UTF-8 outside a string", framed_body("{\"a\": \xFF}"),
       parse_error("the message is not valid JSON")},
      {"an array", framed_body("[]"), invalid_request("null", "a message must be a JSON object")},
      {"a number", framed_body("42"), invalid_request("null", "a message must be a JSON object")},
      {"nested 100000 deep", framed_body(deep),
       invalid_request("null", "a message must be a JSON object")},
      {"an id that is an object",
       framed_body(R"({"jsonrpc": "2.0", "id": {}, "method": "shutdown"})"),
       invalid_request("null", "a request's id must be an integer or a string")},
      {"an id with a fraction",
       framed_body(R"({"jsonrpc": "2.0", "id": 1.5, "method": "shutdown"})"),
       invalid_request("null", "a request's id must be an integer or a string")},
      {"a method that is no string", framed_body(R"({"jsonrpc": "2.0", "id": 5, "method": 7})"),
       invalid_request("5", "a request's method must be a string")},
      {"no jsonrpc member", framed_body(R"({"id": "s", "method": "shutdown"})"),
       invalid_request("\"s\"", "a request must say \\\"jsonrpc\\\": \\\"2.0\\\"")},
      {"no method", framed_body(R"({"jsonrpc": "2.0", "id": 7})"),
       invalid_request("7", "a message without a method")},
      {"a response from the client is dropped",
       framed_body(R"({"jsonrpc": "2.0", "id": 8, "result": null})"), "[]"},
      // Methods and params.
      {"an unknown request", sent(request(4, "textDocument/rename", json::object())),
       R"([{"id": 4, "error": {"code": -32601, "message": "no method 'textDocument/rename'"}}])"},
      {"an unknown $/ request", sent(request(4, "$/progress", json::object())),
       R"([{"id": 4, "error": {"code": -32601, "message": "no method '$/progress'"}}])"},
      {"an unknown notification is dropped",
       sent(notification("workspace/didChangeConfiguration", json::object())), "[]"},
      {"hover on a document not open",
       sent(request(4, "textDocument/hover",
                    {{"textDocument", {{"uri", "file:///other.mml"}}},
                     {"position", {{"line", 0}, {"character", 0}}}})),
       R"([{"id": 4, "error": {"code": -32602,
                               "message": "the document is not open: file:///other.mml"}}])"},
      {"symbols of a document not open",
       sent(request(4, "textDocument/documentSymbol", {{"textDocument", {{"uri", "x"}}}})),
       R"([{"id": 4, "error": {"code": -32602, "message": "the document is not open: x"}}])"},
      {"hover without a position",
       sent(request(4, "textDocument/hover", {{"textDocument", {{"uri", URI}}}})),
       R"([{"id": 4, "error": {"code": -32602, "message": "params.position must be a position"}}])"},
      {"hover at a negative column",
       sent(request(
           4, "textDocument/hover",
           {{"textDocument", {{"uri", URI}}}, {"position", {{"line", 0}, {"character", -1}}}})),
       R"([{"id": 4, "error": {"code": -32602, "message": "params.position must be a position"}}])"},
      {"params that are no object", sent(request(4, "textDocument/documentSymbol", 3)),
       R"([{"id": 4, "error": {"code": -32602,
                               "message": "params.textDocument.uri must be a string"}}])"},
      {"a change with a broken range is dropped whole",
       change(json::array(
           {edit("0:0-0:0", "x"), {{"range", {{"start", {{"line", 0}}}}}, {"text", "y"}}})),
       "[]"},
      {"a change without text is dropped", change(json::array({{{"range", range("0:0-0:1")}}})),
       "[]"},
      {"a change of a document not open is dropped",
       sent(notification("textDocument/didChange",
                         {{"textDocument", {{"uri", "file:///other.mml"}, {"version", 2}}},
                          {"contentChanges", json::array({{{"text", "#0 x"}}})}})),
       "[]"},
      {"an opening without text is dropped",
       sent(notification("textDocument/didOpen", {{"textDocument", {{"uri", "file:///b.mml"}}}})),
       "[]"},
  };
  const std::string shutdown = sent(request(9, "shutdown", nullptr));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    json expected = json::parse(c.replies);
    expected.push_back({{"id", 9}, {"result", nullptr}});
    expect_replies(after_opening("#0 c\n", c.input + shutdown), expected.dump());
  }
}

// A body cut short by the end of the input: its error, then the end (status 1).
TEST(Lsp, BodyCutShortEndsTheInput) {
  // The header promises 10 bytes and the input ends after 2. The missing bytes cannot be waited
  // for or skipped, so unlike in the table above no message can follow.
  const Exchange result = exchange(sent(initialize()) + "Content-Length: 10\r\n\r\n{}");
  // The input ended without an exit, which gives status 1 as in the lifecycle table.
  EXPECT_EQ(result.status, 1);
  expect_replies({result.replies.begin() + 1, result.replies.end()},
                 R"([{"id": null, "error": {"code": -32700,
                      "message": "malformed message: the input ended 2 bytes into a body of 10"}}])");
}

std::string completion(std::size_t line, std::size_t character) {
  return sent(request(5, "textDocument/completion",
                      {{"textDocument", {{"uri", URI}}},
                       {"position", {{"line", line}, {"character", character}}}}));
}

// The labels completion offers at a place, and each item whole where the
// words, the kind or the range it replaces are the point.
TEST(Lsp, CompletionTable) {
  const std::string heads = "#0 #1 #2 #3 @ @A @P ;";
  const std::string commands =
      "c d e f g a b r w ^ l o < > t v q s \\ k p @ @N @A @P @S | & \" { } ( ) * ! ` ;";
  struct Case {
    const char* label;
    std::string_view text;
    std::size_t line;
    std::size_t character;
    std::string labels;
  };
  const std::vector<Case> cases = {
      {"an empty document", "", 0, 0, heads},
      {"behind blanks", "#0 c\n  \n", 1, 2, heads},
      {"a channel head begun", "#0 c\n#", 1, 1, "#0 #1 #2 #3"},
      {"a definition head begun, in lower case", "@a", 0, 2, "@A"},
      {"in front of a line's text", "x y", 0, 0, ""},
      {"inside a head", "#0 c", 0, 1, ""},
      {"a skipped line", "#4 c", 0, 3, ""},
      {"a definition line", "@1 strings", 0, 10, ""},
      {"behind a channel head", "#0", 0, 2, commands},
      {"between notes", "#0 c4 d", 0, 6, commands},
      {"a letter typed", "#0 c4 v", 0, 7, "v"},
      {"@ typed", "#0 c4 @", 0, 7, "@ @N @A @P @S"},
      {"@ and a letter typed", "#0 c4 @a", 0, 8, "@A"},
      {"a line behind an error", "#0 c x\n#1 c ", 1, 5, commands},
      {"the comment behind the music", "#0 c ; d", 0, 8, ""},
      {"behind a Ctrl-Z", "#0 c\x1A\n", 1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<json> replies = after_opening(c.text, completion(c.line, c.character));
    ASSERT_EQ(replies.size(), 1u);
    std::string labels;
    for (const json& item : replies[0]["result"]) {
      if (!labels.empty()) labels += ' ';
      labels += item["label"].get_ref<const std::string&>();
    }
    EXPECT_EQ(labels, c.labels);
  }

  // The words are hover's, the range the part typed in UTF-16 units: behind
  // a two-unit character on a line of its own, and on a channel line.
  const std::vector<json> replies =
      after_opening("\u266A\U0001F3B5 \n#1 c v\n@", completion(1, 6) + completion(2, 1));
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0]["result"], json::parse(R"([{"label": "v", "kind": 3, "detail": "v n",
      "documentation": "volume n, n in 0..20",
      "textEdit": {"range": {"start": {"line": 1, "character": 5}, "end": {"line": 1, "character": 6}},
                   "newText": "v"}}])"));
  EXPECT_EQ(replies[1]["result"][1], json::parse(R"({"label": "@A", "kind": 14, "detail": "@A n",
      "documentation": "A table, entry number n",
      "textEdit": {"range": {"start": {"line": 2, "character": 0}, "end": {"line": 2, "character": 1}},
                   "newText": "@A"}})"));
}

std::string code_action(std::string_view range_text, json only = nullptr) {
  json context = {{"diagnostics", json::array()}};
  if (!only.is_null()) context["only"] = std::move(only);
  return sent(request(6, "textDocument/codeAction",
                      {{"textDocument", {{"uri", URI}}},
                       {"range", range(range_text)},
                       {"context", std::move(context)}}));
}

// "0:4-0:7 4.": a TextEdit as the code action table writes it.
std::string edit_summary(const json& edit) {
  const json& at = edit["range"];
  return std::to_string(at["start"]["line"].get<int>()) + ":" +
         std::to_string(at["start"]["character"].get<int>()) + "-" +
         std::to_string(at["end"]["line"].get<int>()) + ":" +
         std::to_string(at["end"]["character"].get<int>()) + " " +
         edit["newText"].get<std::string>();
}

// "quickfix* tie-dropped: write c4.: ... = 0:4-0:7 4.": an action's kind,
// "*" when preferred, the code of the diagnostic it mends, its title and its
// edits, all in the one document.
std::string action_summary(const json& action) {
  std::string text = action["kind"].get<std::string>();
  if (action.value("isPreferred", false)) text += '*';
  if (action.contains("diagnostics")) {
    EXPECT_EQ(action["diagnostics"].size(), 1u);
    text += " " + action["diagnostics"][0]["code"].get<std::string>() + ":";
  }
  text += " " + action["title"].get<std::string>() + " =";
  const json& changes = action["edit"]["changes"];
  EXPECT_EQ(changes.size(), 1u);
  for (const json& edit : changes[std::string(URI)]) text += " " + edit_summary(edit);
  return text;
}

// The actions over a range: the quick fixes of the diagnostics it meets,
// with their ranges in the editor's units, and "fix all", which makes the
// preferred fixes and never a guess.
TEST(Lsp, CodeActionTable) {
  const std::string tie = "tie-dropped: write c4.: c then plays 72 ticks, as the tie meant =";
  const std::string volume = "quickfix volume-range: write v20, the nearest volume in 0..20 =";
  struct Case {
    const char* label;
    std::string_view text;
    std::string input;
    std::vector<std::string> actions;
  };
  const std::vector<Case> cases = {
      {"the cursor on a dropped tie",
       "#0 c4^8\n",
       code_action("0:5-0:5"),
       {"quickfix* " + tie + " 0:4-0:7 4.",
        "source.fixAll fix all: 1 fix, no guesses = 0:4-0:7 4."}},
      {"a range that touches it",
       "#0 c4^8\n",
       code_action("0:0-0:5"),
       {"quickfix* " + tie + " 0:4-0:7 4.",
        "source.fixAll fix all: 1 fix, no guesses = 0:4-0:7 4."}},
      {"a range with no diagnostic", "#0 l4 c4^8\n#1 l4 c\n", code_action("1:0-1:7"), {}},
      // The mark is three bytes and one UTF-16 unit, and the compiler does not count it.
      {"behind a byte-order mark",
       "\xEF\xBB\xBF#0 c4^8\n",
       code_action("0:0-0:8"),
       {"quickfix* " + tie + " 0:5-0:8 4.",
        "source.fixAll fix all: 1 fix, no guesses = 0:5-0:8 4."}},
      // The editor breaks the line at the CR, which the compiler drops.
      {"across a carriage return",
       "#0 c\r4^8\n",
       code_action("1:2-1:2"),
       {"quickfix* " + tie + " 1:0-1:3 4.",
        "source.fixAll fix all: 1 fix, no guesses = 1:0-1:3 4."}},
      {"a guess and a preferred fix",
       "#0 l4 c4^8 v30\n",
       code_action("0:0-0:14"),
       {"quickfix* " + tie + " 0:7-0:10 4.", volume + " 0:11-0:14 v20",
        "source.fixAll fix all: 1 fix, no guesses = 0:7-0:10 4."}},
      {"a guess alone",
       "#0 l4 c4^8 v30\n",
       code_action("0:12-0:12"),
       {volume + " 0:11-0:14 v20", "source.fixAll fix all: 1 fix, no guesses = 0:7-0:10 4."}},
      {"only quick fixes asked for",
       "#0 l4 c4^8 v30\n",
       code_action("0:12-0:12", {"quickfix"}),
       {volume + " 0:11-0:14 v20"}},
      {"fix all asked for, anywhere",
       "#0 l4 c4^8 v30\n#1 l4 c\n",
       code_action("1:0-1:0", {"source.fixAll"}),
       {"source.fixAll fix all: 1 fix, no guesses = 0:7-0:10 4."}},
      {"its kind's parent asked for",
       "#0 l4 c4^8 v30 c4^8\n",
       code_action("0:0-0:0", {"source"}),
       {"source.fixAll fix all: 2 fixes, no guesses = 0:7-0:10 4. 0:16-0:19 4."}},
      {"fix all with only guesses to make", "#0 l4 v30\n", code_action("0:0-0:0", {"source"}), {}},
      {"a kind the server has none of", "#0 c4^8\n", code_action("0:5-0:5", {"refactor"}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<json> replies = after_opening(c.text, c.input);
    ASSERT_EQ(replies.size(), 1u);
    std::vector<std::string> actions;
    for (const json& action : replies[0]["result"]) actions.push_back(action_summary(action));
    EXPECT_EQ(actions, c.actions);
  }
}

// A quick fix names its diagnostic exactly as it was published.
TEST(Lsp, CodeActionNamesThePublishedDiagnostic) {
  const Exchange result =
      exchange(sent(initialize()) + open("#0 l4 c x\n#0 c4^8\n") + code_action("1:5-1:5"));
  ASSERT_EQ(result.replies.size(), 3u);
  const json& published = result.replies[1]["params"]["diagnostics"];
  const json& actions = result.replies[2]["result"];
  ASSERT_EQ(published.size(), 2u);
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0]["diagnostics"], json::array({published[0]}));
  EXPECT_EQ(published[0]["code"], "tie-dropped");
}

// Bars and beats follow initializationOptions.meter; one the server cannot
// read leaves 4/4.
TEST(Lsp, HoverCountsBarsInTheEditorsMeter) {
  struct Case {
    json options;
    std::string time;
  };
  // The d begins at 144 + 24 = 168 ticks. In 4/4 that is three beats of 48 and 24 more: bar 1,
  // beat 4 + 24. In 3/4 a bar is 144 ticks, which leaves 24 in bar 2. In 6/8 the bar is as long
  // but a beat is 24 ticks, so the same 24 are one whole beat: bar 2, beat 2. "3/5" and the bare
  // number 3 give the result of 4/4.
  const std::vector<Case> cases = {
      {json::object(), "tick 168 = bar 1, beat 4 + 24 ticks"},
      {{{"meter", "3/4"}}, "tick 168 = bar 2, beat 1 + 24 ticks"},
      {{{"meter", "6/8"}}, "tick 168 = bar 2, beat 2"},
      {{{"meter", "3/5"}}, "tick 168 = bar 1, beat 4 + 24 ticks"},
      {{{"meter", 3}}, "tick 168 = bar 1, beat 4 + 24 ticks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.dump());
    // The plain text client is used because its two lines are parted by one line break. In
    // Markdown a blank line stands between them, and cutting behind the first break would leave a
    // second one in front of "channel 0".
    json init = initialize(false);
    init["params"]["initializationOptions"] = c.options;
    const Exchange result = exchange(sent(init) + open("#0 c2. c8 d") + hover(0, 10));
    // The replies are initialize's result, the published diagnostics and the hover, which is read
    // at index 2 below.
    ASSERT_EQ(result.replies.size(), 3u);
    const std::string value = result.replies[2]["result"]["contents"]["value"];
    // The first line, about the note itself, does not depend on the meter and is cut off. Column
    // 10 of the text is the d behind "#0 c2. c8 ".
    EXPECT_EQ(value.substr(value.find('\n') + 1), "channel 0, " + c.time);
  }
}

// A client that shows neither Markdown nor nested symbols gets plain text and
// SymbolInformation.
TEST(Lsp, PlainClientGetsPlainTextAndFlatSymbols) {
  Exchange result = exchange(sent(initialize(false)) + open("#0 c8") + hover(0, 3) + symbols(3));
  // Initialize's result and the published diagnostics come before the two answers compared here.
  ASSERT_EQ(result.replies.size(), 4u);
  // Against the Markdown client, the hover loses its backquotes and has one line break instead of
  // two. The flat symbol carries a location with the document's URI in place of range and
  // selectionRange, and has no detail.
  expect_replies({result.replies.begin() + 2, result.replies.end()}, R"([
      {"id": 2, "result": {"contents": {"kind": "plaintext", "value":
          "c8: note c, octave 4 (code 36), 24 ticks; bytes 49 18\nchannel 0, tick 0 = bar 1, beat 1"},
          "range": {"start": {"line": 0, "character": 3}, "end": {"line": 0, "character": 5}}}},
      {"id": 3, "result": [{"name": "channel 0", "kind": 3, "location": {"uri": "file:///song.mml",
          "range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 5}}}}]}])");
}

// A document's text that is not UTF-8 is taken as it is, and edited.
TEST(Lsp, TextThatIsNotUtf8IsTakenAndEdited) {
  // 0x82 and 0xA0 count one unit each, so column 4 is the end of the comment line and the "!" goes
  // in there. The hover then asks for the c on the next line, which is found if the edit left the
  // line break and the bytes around it in place.
  std::vector<json> replies = after_opening(
      "; \x82\xA0\n#0 c\n", change(json::array({edit("0:4-0:4", "!")})) + hover(1, 3));
  // The diagnostics for the change, then the hover.
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[1]["result"]["range"], range("1:3-1:4"));
}

// Bytes that are not UTF-8 go through a message's JSON escaped and come back whole.
TEST(Lsp, EscapedBytesComeBackWhole) {
  // A valid character among stray bytes, bytes that can begin or continue no character where they
  // stand, and four- and three-byte characters cut before their end. The last two matter because
  // the text ends where more bytes are expected.
  for (const std::string bytes :
       {"; \x82\xA0 \xC3\xA9", "\xFF\xC0\xBF\x80", "\xF0\x9F\x8E", "\xEE\xBE"}) {
    SCOPED_TRACE(bytes);
    const std::string escaped = escape_bytes(bytes);
    // This is what the escaping is for: dump() throws on a string that is not UTF-8, so a message
    // that quotes such bytes could not be sent without it.
    EXPECT_TRUE(is_utf8(escaped));
    // The text takes the whole way through a message, written by dump() and read by parse(), so
    // the escapes are shown to survive JSON and not just a direct call of the two functions.
    std::string restored = json::parse(json(escaped).dump()).get<std::string>();
    // The bytes are restored in place, so the string cannot be const.
    restore_bytes(restored);
    EXPECT_EQ(restored, bytes);
  }
}

TEST(Lsp, ReaderTakesOnlyWhatTheHeaderPromises) {
  // The second header follows the first body without a break, and what follows the second body is
  // no header. A reader that took one byte too many or too few would fail at the next step.
  std::istringstream in("Content-Length: 2\r\n\r\n{}Content-Length: 1\r\n\r\n7rest");
  MessageReader reader(*in.rdbuf());
  const Frame first = reader.next();
  EXPECT_EQ(first.kind, Frame::Kind::MESSAGE);
  EXPECT_EQ(first.body, "{}");
  EXPECT_EQ(reader.next().body, "7");
  // The rest is read from the stream itself, past the reader. It is still there because the reader
  // takes no more from the buffer than header and body; one that read ahead would have swallowed
  // it.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "rest");
}

// The editor's positions over a text, to byte offsets and back.
TEST(Lsp, PositionsTable) {
  // Lines: "a\xC3\xA9" "\r\n", "\xF0\x9F\x8E\xB5" "b" "\r", "\xFF" "c" "\n", "".
  const std::string text =
      "a\xC3\xA9\r\n\xF0\x9F\x8E\xB5"
      "b\r\xFF"
      "c\n";
  const LineIndex editor(text);
  struct EditorCase {
    Position position;
    std::size_t offset;
  };
  // These pairs hold in both directions. At 1:2, offset 9, two units stand for four bytes; at 2:1,
  // offset 12, the invalid byte counts as one unit. A line's last column is the place before its
  // break: 0:2 is offset 3, in front of the CR.
  const std::vector<EditorCase> editor_cases = {
      {{0, 0}, 0},  {{0, 1}, 1},  {{0, 2}, 3},  {{1, 0}, 5},  {{1, 2}, 9},
      {{1, 3}, 10}, {{2, 0}, 11}, {{2, 1}, 12}, {{2, 2}, 13}, {{3, 0}, 14},
  };
  for (const EditorCase& c : editor_cases) {
    SCOPED_TRACE(std::to_string(c.position.line) + ":" + std::to_string(c.position.character));
    EXPECT_EQ(editor.offset_of(c.position), c.offset);
    EXPECT_EQ(editor.position_of(c.offset), c.position);
  }
  // Only one way: a column past the end, a line past the last, inside a
  // two-unit character; the middle of a line break and of a character.
  EXPECT_EQ(editor.offset_of({0, 99}), 3u);
  // A line past the last gives the end of the text, 14, and not an error, so an editor's range
  // that reaches beyond the text can still be applied.
  EXPECT_EQ(editor.offset_of({99, 0}), text.size());
  // Between the two units of the four-byte character there is no byte offset of its own, so the
  // character's start is given. An edit can thus not cut the character in two.
  EXPECT_EQ(editor.offset_of({1, 1}), 5u);
  EXPECT_EQ(editor.position_of(4), (Position{0, 2}));
  // Offset 2 is the second byte of the character in column 1. It maps to the column behind the
  // character, whereas a position inside a character goes back to its start, as above.
  EXPECT_EQ(editor.position_of(2), (Position{0, 2}));
}

// --- kvmtool lsp as a process, under what a hostile client does.

// The framed messages of a session that opens `text`, asks for its outline,
// then shuts down and exits.
std::string session_with(std::string_view text) {
  // Four messages come back: initialize's result, the published diagnostics, the outline under id
  // 9 and the shutdown's answer under id 10. Here 9 is the outline's id, not the shutdown's as in
  // the tables above. The exit behind the shutdown makes status 0 the expected end.
  return sent(initialize()) + open(text) + symbols(9) + sent(request(10, "shutdown", nullptr)) +
         sent(notification("exit", nullptr));
}

// The replies in the server's framed output `output`.
std::vector<json> unframed(const std::string& output) {
  std::vector<json> replies;
  std::istringstream in(output);
  MessageReader frames(*in.rdbuf());
  // The loop stops at the first frame that is not a message, be it the end of the output or a
  // malformed header. Bad framing thus shows as too few replies, which the callers catch by
  // checking for four.
  for (Frame frame = frames.next(); frame.kind == Frame::Kind::MESSAGE; frame = frames.next()) {
    replies.push_back(json::parse(frame.body));
  }
  return replies;
}

// A client that closes its end before the server answers: the failed write
// ends the session with status 1, not death by SIGPIPE (141 in a shell).
TEST(LspProcess, ClientThatStopsReadingEndsTheSessionWithStatusOne) {
  test::TempDir dir;
  test::write_file(dir / "in", session_with("#0 c\n"));
  std::array<int, 2> pipe_ends{};
  ASSERT_EQ(::pipe(pipe_ends.data()), 0);
  ::close(pipe_ends[0]);  // nobody reads what the server writes
  // The read end has to be closed before the process starts. A copy left open, here or inherited
  // by the process, would let its writes go into the pipe's buffer, and the failure that this test
  // is about would not come.
  const pid_t pid =
      test::start_process(KVMTOOL_EXECUTABLE, {"lsp"}, dir.path(), dir / "in", pipe_ends[1]);
  ::close(pipe_ends[1]);
  const int status = test::wait_process(pid);
  // The exit status means something only for a process that exited by itself. If a signal ended
  // it, the test stops here and names the signal.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

// A 5 MB document of a million skipped lines, each a warning: a hundred of
// them, one that counts the rest and one for the empty song, not hundreds of megabytes; and a
// document of more codes than that is cut at the editor's limit. The session
// goes on.
TEST(LspProcess, DocumentOfAMillionWarningsIsCapped) {
  test::TempDir dir;
  std::string skipped;
  while (skipped.size() < 5'000'000) skipped += "#4 c\n";
  for (const std::string& text : {skipped, many_findings()}) {
    test::write_file(dir / "in", session_with(text));
    const pid_t pid = test::start_process(KVMTOOL_EXECUTABLE, {"lsp"}, dir.path(), dir / "in");
    const int status = test::wait_process(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::vector<json> replies = unframed(test::read_file(dir / ".stdout"));
    ASSERT_EQ(replies.size(), 4u);
    const json& diagnostics = replies[1]["params"]["diagnostics"];
    if (text == skipped) {
      ASSERT_EQ(diagnostics.size(), 102u);  // and the song is empty: no channel line
      EXPECT_EQ(diagnostics.back()["message"],
                std::to_string(skipped.size() / 5 - 100) +
                    " more `skipped-channel-line` warnings not shown");
    } else {
      EXPECT_EQ(diagnostics.size(), MAX_PUBLISHED_DIAGNOSTICS + 1);
    }
    EXPECT_EQ(replies[2]["id"], 9);
  }
}

// Out of memory over one message: that message gets an error, and the next
// ones are answered as ever, to the clean exit.
TEST(LspProcess, OutOfMemoryIsAnErrorForThatMessageOnly) {
  if (test::SANITIZED) GTEST_SKIP() << "an address-space limit cannot hold a sanitized process";
  test::TempDir dir;
  std::string skipped;  // five million warnings: more than the limit holds
  while (skipped.size() < 10'000'000) skipped += "#\n";
  test::write_file(dir / "in", session_with(skipped));
  const test::ProcessResult run = test::run_process(
      "/bin/sh", {"-c", "ulimit -v 200000 && exec \"$0\" lsp < in", KVMTOOL_EXECUTABLE},
      dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<json> replies = unframed(run.out);
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[1], json::parse(R"({"jsonrpc": "2.0", "id": null, "error": {"code": -32603,
            "message": "out of memory while handling 'textDocument/didOpen'"}})"));
  EXPECT_EQ(replies[2]["id"], 9);
  EXPECT_EQ(replies[3], json::parse(R"({"jsonrpc": "2.0", "id": 10, "result": null})"));
}

}  // namespace
}  // namespace kvmc::lsp

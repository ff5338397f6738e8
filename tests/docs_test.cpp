// The references and the manual page against the compiler: every example of
// docs/mml.md and docs/song-file.md is compiled, and its stated bytes or
// message compared; every message is documented.
//
// An example is a fenced block "mml-bytes" (a channel's code per "=>" line),
// "mml-error" (the message on the "=>" line) or "song-file" (the whole file,
// "=> OFFSET  BYTES" rows). In song-file.md, a table row "| `OFFSET` | `BYTES` |"
// gives bytes of the song-file example above it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compile/compile.hpp"
#include "support/error.hpp"
#include "support/messages.hpp"
#include "test_support.hpp"

namespace kvmc {
namespace {

using test::hex;

const std::filesystem::path SOURCE_DIR = KVMC_SOURCE_DIR;
constexpr std::string_view TIMES = "\xC3\x97";  // "×": "48 ×3", "@1  ×256"

enum class Kind { CHANNEL_CODE, MESSAGE, SONG_FILE };

struct Example {
  std::string where;  // "docs/mml.md:120"
  Kind kind = Kind::CHANNEL_CODE;
  std::string source;
  std::vector<std::string> results;  // the "=>" lines, without the arrow
};

struct ByteRow {  // a table row giving bytes of the song-file example above it
  std::string where;
  std::size_t example = 0;  // index into Reference::examples
  std::size_t offset = 0;
  std::string bytes;
};

struct Reference {
  std::vector<Example> examples;
  std::vector<ByteRow> rows;
  std::vector<std::string> unknown_blocks;  // "mml..." or "song..." blocks of no known kind
};

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = text.find('\n', begin);
    lines.push_back(text.substr(begin, end == std::string::npos ? end : end - begin));
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return lines;
}

// A source line, or `count` copies of it when it ends in "  ×count".
std::string expand_source_line(std::string_view line) {
  static const std::regex repeated("^(.*\\S)\\s+\xC3\x97([0-9]+)$");
  std::cmatch match;
  if (!std::regex_match(line.begin(), line.end(), match, repeated)) return std::string(line) + "\n";
  std::string text;
  for (int i = std::stoi(match[2].str()); i > 0; --i) text += match[1].str() + "\n";
  return text;
}

// "48 ×3 FF" as bytes; nothing when a word is neither a byte nor a count.
std::optional<std::vector<std::uint8_t>> parse_bytes(std::string_view text) {
  static const std::regex byte("[0-9A-F]{2}");
  std::vector<std::uint8_t> bytes;
  std::size_t at = 0;
  while ((at = text.find_first_not_of(' ', at)) != std::string_view::npos) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::string word(text.substr(at, end - at));
    at = end;
    if (std::regex_match(word, byte)) {
      bytes.push_back(static_cast<std::uint8_t>(std::stoi(word, nullptr, 16)));
    } else if (word.starts_with(TIMES) && word.size() > TIMES.size() && !bytes.empty()) {
      const int count = std::stoi(word.substr(TIMES.size()));
      bytes.insert(bytes.end(), static_cast<std::size_t>(count - 1), bytes.back());
    } else {
      return std::nullopt;
    }
  }
  return bytes;
}

Reference read_reference(const std::string& name) {
  const std::string text = test::read_file(SOURCE_DIR / name);
  EXPECT_FALSE(text.empty()) << name << " is missing or empty";
  static const std::regex byte_row("^\\| `([0-9A-F]{4})` \\| `([^`]+)` \\|.*");
  Reference reference;
  std::optional<Kind> kind;        // inside a block of examples
  bool in_other_block = false;     // inside any other fenced block
  std::size_t indent = 0;          // of the open fence, taken off its lines
  bool next_source_begins = true;  // at a block's start and behind results
  std::optional<std::size_t> last_song_file;
  const std::vector<std::string> lines = lines_of(text);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string_view line = lines[n];
    const std::string where = name + ":" + std::to_string(n + 1);
    const std::string_view content = trimmed(line);
    if (content.starts_with("```")) {
      if (kind || in_other_block) {
        kind.reset();
        in_other_block = false;
        continue;
      }
      indent = line.find('`');
      next_source_begins = true;
      const std::string_view info = trimmed(content.substr(3));
      if (info == "mml-bytes") kind = Kind::CHANNEL_CODE;
      if (info == "mml-error") kind = Kind::MESSAGE;
      if (info == "song-file") kind = Kind::SONG_FILE;
      if (!kind) {
        in_other_block = true;
        if (info.starts_with("mml") || info.starts_with("song")) {
          reference.unknown_blocks.push_back(where);
        }
      }
      continue;
    }
    if (in_other_block) continue;
    if (!kind) {
      std::cmatch match;
      if (std::regex_match(line.begin(), line.end(), match, byte_row) && last_song_file) {
        reference.rows.push_back(
            {where, *last_song_file, std::stoul(match[1].str(), nullptr, 16), match[2].str()});
      }
      continue;
    }
    if (content.empty()) continue;
    const std::string_view body = line.substr(std::min(indent, line.size()));
    std::vector<Example>& examples = reference.examples;
    if (body.starts_with("=>")) {
      if (examples.empty() || examples.back().source.empty()) {
        ADD_FAILURE() << where << ": a result without a source";
        continue;
      }
      examples.back().results.emplace_back(trimmed(body.substr(2)));
      next_source_begins = true;
    } else {
      if (next_source_begins) {
        examples.push_back({where, *kind, "", {}});
        if (*kind == Kind::SONG_FILE) last_song_file = examples.size() - 1;
        next_source_begins = false;
      }
      examples.back().source += expand_source_line(body);
    }
  }
  return reference;
}

std::size_t word_at(const std::vector<std::uint8_t>& file, std::size_t at) {
  return file.at(at) | std::size_t{file.at(at + 1)} << 8;
}

// The code of each present channel, in channel order, found through the
// header's S paragraph, the S directory's one entry and the score's offsets.
// The last channel runs to the file's last byte that is not fill: the S
// table comes last and a channel's code ends in its end marker.
std::vector<std::string> channel_codes(const std::vector<std::uint8_t>& file) {
  const std::size_t table = word_at(file, 22) * 16;
  const std::size_t item = table + file.at(table + 5) + 16 * word_at(file, table + 6);
  std::vector<std::size_t> begins;
  for (std::size_t channel = 0; channel < 4; ++channel) {
    if ((file.at(item + 1) >> channel & 1) != 0) {
      begins.push_back(item + word_at(file, item + 2 + 2 * channel));
    }
  }
  std::size_t end = file.size();
  while (end > 0 && file[end - 1] == 0xCC) --end;
  std::vector<std::string> codes;
  for (std::size_t i = 0; i < begins.size(); ++i) {
    const std::size_t stop = i + 1 < begins.size() ? begins[i + 1] : end;
    codes.push_back(hex(std::span(file).subspan(begins[i], stop - begins[i])));
  }
  return codes;
}

// The song file, or the message the compile ended with.
struct Outcome {
  std::vector<std::uint8_t> file;
  std::optional<std::string> message;
};

Outcome compile(const std::string& source) {
  try {
    return {compile_song(source), std::nullopt};
  } catch (const FatalError& error) {
    return {{}, std::string(error.message())};
  }
}

void check_example(const Example& example) {
  SCOPED_TRACE(example.where);
  ASSERT_FALSE(example.results.empty()) << "an example without \"=>\"";
  const Outcome outcome = compile(example.source);
  if (example.kind == Kind::MESSAGE) {
    ASSERT_EQ(example.results.size(), 1u);
    EXPECT_EQ(outcome.message.value_or("(compiled without a message)"),
              example.results.front() + "\n");
    return;
  }
  ASSERT_FALSE(outcome.message) << "compiling failed: " << *outcome.message;
  std::vector<std::string> stated;
  std::size_t expected_offset = 0;
  for (std::string_view result : example.results) {
    if (example.kind == Kind::SONG_FILE) {
      const std::size_t gap = result.find(' ');
      ASSERT_NE(gap, std::string_view::npos) << "a row without an offset: " << result;
      EXPECT_EQ(std::stoul(std::string(result.substr(0, gap)), nullptr, 16), expected_offset)
          << "rows must follow each other: " << result;
      result = result.substr(gap);
    }
    const auto bytes = parse_bytes(result);
    ASSERT_TRUE(bytes) << "not bytes: " << result;
    expected_offset += bytes->size();
    stated.push_back(hex(*bytes));
  }
  if (example.kind == Kind::CHANNEL_CODE) {
    EXPECT_EQ(channel_codes(outcome.file), stated);
  } else {
    std::string whole;
    for (const std::string& row : stated) whole += (whole.empty() ? "" : " ") + row;
    EXPECT_EQ(hex(outcome.file), whole);
  }
}

class References : public ::testing::TestWithParam<const char*> {};

TEST_P(References, ExamplesCompileAsStated) {
  const Reference reference = read_reference(GetParam());
  EXPECT_GE(reference.examples.size(), 5u) << "too few examples found: is the format intact?";
  EXPECT_TRUE(reference.unknown_blocks.empty())
      << "blocks of no known kind at " << ::testing::PrintToString(reference.unknown_blocks);
  for (const Example& example : reference.examples) check_example(example);
}

TEST_P(References, TableRowsGiveTheBytesOfTheFileAbove) {
  const Reference reference = read_reference(GetParam());
  for (const ByteRow& row : reference.rows) {
    SCOPED_TRACE(row.where);
    const Outcome outcome = compile(reference.examples.at(row.example).source);
    const auto bytes = parse_bytes(row.bytes);
    ASSERT_TRUE(bytes) << "not bytes: " << row.bytes;
    ASSERT_LE(row.offset + bytes->size(), outcome.file.size());
    EXPECT_EQ(hex(std::span(outcome.file).subspan(row.offset, bytes->size())), hex(*bytes));
  }
}

std::string reference_name(const ::testing::TestParamInfo<const char*>& reference) {
  return std::string_view(reference.param) == "docs/mml.md" ? "Mml" : "SongFile";
}

INSTANTIATE_TEST_SUITE_P(Docs, References, ::testing::Values("docs/mml.md", "docs/song-file.md"),
                         reference_name);

TEST(Docs, TheSongFileReferenceExplainsItsWorkedExampleRowByRow) {
  EXPECT_GE(read_reference("docs/song-file.md").rows.size(), 20u);
}

// Messages that no source causes: the files, the disk and the memory.
const std::vector<std::string_view> NOT_FROM_A_SOURCE = {
    "Can't open MML file\n", "Can't read MML file\n",  "Can't open out-file\n",
    "@@@File write error\n", "@@@Memory not enough\n",
};

// In roff, the man page spells "'" and "-" as escapes.
std::string unescaped_roff(std::string text) {
  for (const auto& [escape, plain] : {std::pair{"\\(aq", "'"}, {"\\-", "-"}}) {
    for (std::size_t at; (at = text.find(escape)) != std::string::npos;) {
      text.replace(at, std::string_view(escape).size(), plain);
    }
  }
  return text;
}

TEST(Docs, EveryMessageIsDocumentedAndEachFromASourceHasAnExample) {
  const std::string reference = test::read_file(SOURCE_DIR / "docs/mml.md");
  const std::string man_page = unescaped_roff(test::read_file(SOURCE_DIR / "man/kvmc.1"));
  std::vector<std::string> shown;
  for (const Example& example : read_reference("docs/mml.md").examples) {
    if (example.kind == Kind::MESSAGE) shown.push_back(example.results.front() + "\n");
  }
  for (const message::Entry& entry : message::ALL) {
    const std::string text(entry.text.substr(0, entry.text.size() - 1));  // without "\n"
    SCOPED_TRACE(text);
    EXPECT_NE(reference.find("`" + text + "`"), std::string::npos) << "not in docs/mml.md";
    EXPECT_NE(man_page.find(text), std::string::npos) << "not in man/kvmc.1";
    const bool from_a_source = std::find(NOT_FROM_A_SOURCE.begin(), NOT_FROM_A_SOURCE.end(),
                                         entry.text) == NOT_FROM_A_SOURCE.end();
    if (from_a_source) {
      EXPECT_NE(std::find(shown.begin(), shown.end(), entry.text), shown.end())
          << "no mml-error example in docs/mml.md";
    }
  }
}

}  // namespace
}  // namespace kvmc

// Every tool tells the same story of a source, note by note: channel, tick,
// length in ticks, note code (or MIDI key), and the place in the source, as
// kvmtool check --json, kvmtool dump --json, the MIDI file, the roll's
// tooltips and the editor's hover tell them. Shared by the ctest case, which
// feeds it seeded bytes, and by agreement_fuzzer, which feeds it any.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "kvmtool/kvmtool.hpp"
#include "lsp/server.hpp"
#include "tool_run.hpp"

namespace kvmc::agreement {

struct Note {
  std::size_t channel = 0;
  std::int64_t tick = 0;
  std::int64_t ticks = 0;
  int code = 0;
  std::size_t line = 0;  // 0: the tool does not tell
  std::size_t column = 0;

  auto key() const { return std::tie(channel, tick, ticks, code, line, column); }
  bool operator==(const Note& other) const { return key() == other.key(); }
  bool operator<(const Note& other) const { return key() < other.key(); }
};

inline std::string describe(const std::vector<Note>& notes) {
  std::string text;
  for (const Note& note : notes) {
    text += "ch" + std::to_string(note.channel) + " @" + std::to_string(note.tick) + "+" +
            std::to_string(note.ticks) + " code " + std::to_string(note.code);
    if (note.line != 0) text += " " + std::to_string(note.line) + ":" + std::to_string(note.column);
    text += "\n";
  }
  return text;
}

// A source from `bytes`, each byte choosing the next part: lines of channels
// 0 to 3 with notes of every length form, rests, octave steps kept inside
// octaves 2 to 7, default lengths, tempo, volume, ties and the commands that
// write nothing, comments, CR LF line ends. Every note sounds: no Q, no V0,
// no length of 0, and short enough that the roll keeps its scale.
inline std::string make_source(std::span<const std::uint8_t> bytes) {
  std::size_t at = 0;
  const auto next = [&](std::size_t range) -> std::size_t {
    return at < bytes.size() ? bytes[at++] % range : 0;
  };
  constexpr std::array<const char*, 7> LETTERS = {"c", "d", "e", "f", "g", "a", "b"};
  constexpr std::array<const char*, 3> ACCIDENTALS = {"", "+", "-"};
  constexpr std::array<const char*, 9> LENGTHS = {"", "1", "2", "4", "8", "16", "4.", "8.", "%"};
  std::array<int, 4> octave = {4, 4, 4, 4};
  const std::string newline = next(4) == 0 ? "\r\n" : "\n";
  std::string source = next(3) == 0 ? "; a song\n" : "";
  int tokens = 0;
  while (at < bytes.size() && tokens < 60) {
    const std::size_t channel = next(4);
    std::string line = "#" + std::to_string(channel);
    const std::size_t count = 1 + next(10);
    for (std::size_t k = 0; k < count && tokens < 60; ++k, ++tokens) {
      line += next(3) == 0 ? "  " : " ";
      const std::size_t kind = next(16);
      if (kind < 7) {
        line += std::string(LETTERS[next(7)]) + ACCIDENTALS[next(3)];
        const std::string length = LENGTHS[next(LENGTHS.size())];
        line += length == "%" ? "%" + std::to_string(1 + next(200)) : length;
      } else if (kind == 7) {
        line += "r" + std::string(LENGTHS[next(6)]);
      } else if (kind == 8) {
        const int wanted = 2 + static_cast<int>(next(6));
        line += "o" + std::to_string(wanted);
        octave[channel] = wanted;
      } else if (kind == 9) {
        if (octave[channel] > 2) {
          line += "<";
          --octave[channel];
        } else {
          line += ">";
          ++octave[channel];
        }
      } else if (kind == 10) {
        line += next(2) == 0 ? "l" + std::string(LENGTHS[1 + next(5)])
                             : "l%" + std::to_string(1 + next(255));
      } else if (kind == 11) {
        line += "t" + std::to_string(40 + next(200));
      } else if (kind == 12) {
        line += "v" + std::to_string(1 + next(20));
      } else if (kind == 13) {
        line += "^" + std::string(LENGTHS[1 + next(5)]);
      } else if (kind == 14) {
        line += std::array<const char*, 5>{"&", "k3", "@2", "{", "p1"}[next(5)];
      } else {
        line += "; " + std::string(LETTERS[next(7)]);
        break;  // the rest of the line is a comment
      }
    }
    source += line + newline;
    if (next(8) == 0) source += "@" + std::to_string(next(100)) + newline;
  }
  return source;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A note event of check --json or dump --json.
inline Note note_of(const nlohmann::json& channel, const nlohmann::json& event) {
  return {channel.at("channel").get<std::size_t>(), event.at("tick").get<std::int64_t>(),
          event.at("ticks").get<std::int64_t>(),    event.at("code").get<int>(),
          event.at("line").get<std::size_t>(),      event.at("column").get<std::size_t>()};
}

// check --json: the notes of each channel's events.
inline std::vector<Note> check_notes(const std::string& file, std::vector<std::size_t>& present) {
  const nlohmann::json document =
      nlohmann::json::parse(test::run_tool({"check", "--json", file}).out);
  std::vector<Note> notes;
  for (const nlohmann::json& channel : document.at("files").at(0).at("summary").at("channels")) {
    present.push_back(channel.at("channel").get<std::size_t>());
    for (const nlohmann::json& event : channel.at("events")) {
      if (event.at("kind") != "note") continue;
      notes.push_back(note_of(channel, event));
    }
  }
  return notes;
}

// dump --json: the note events the player reaches.
inline std::vector<Note> dump_notes(const std::string& file) {
  const nlohmann::json document =
      nlohmann::json::parse(test::run_tool({"dump", "--json", file}).out);
  std::vector<Note> notes;
  for (const nlohmann::json& channel : document.at("channels")) {
    for (const nlohmann::json& event : channel.at("events")) {
      if (event.at("kind") != "note" || !event.contains("tick")) continue;
      notes.push_back(note_of(channel, event));
    }
  }
  return notes;
}

// The MIDI file: each channel track's note on and note off, as ticks and keys.
inline std::vector<Note> midi_notes(const std::string& bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes.at(i)); };
  const auto word = [&](std::size_t i, int size) {
    std::uint32_t value = 0;
    for (int k = 0; k < size; ++k) value = value << 8 | byte(i + static_cast<std::size_t>(k));
    return value;
  };
  std::vector<Note> notes;
  std::size_t at = 14;  // behind the header chunk
  while (at + 8 <= bytes.size()) {
    const std::size_t end = at + 8 + word(at + 4, 4);
    std::size_t i = at + 8;
    std::int64_t tick = 0;
    std::size_t channel = 0;
    std::vector<std::size_t> open;  // notes of this track without their off yet
    while (i < end) {
      std::uint64_t delta = 0;
      do delta = delta << 7 | (byte(i) & 0x7Fu);
      while (byte(i++) & 0x80);
      tick += static_cast<std::int64_t>(delta);
      const std::uint8_t status = byte(i++);
      if (status == 0xFF) {
        const std::uint8_t type = byte(i++);
        const std::size_t length = byte(i++);
        const std::string text = bytes.substr(i, length);
        if (type == 0x03 && text.starts_with("channel ")) channel = std::stoul(text.substr(8));
        i += length;
      } else if ((status & 0xF0) == 0x90) {
        notes.push_back({channel, tick, 0, byte(i) - 24, 0, 0});
        open.push_back(notes.size() - 1);
        i += 2;
      } else if ((status & 0xF0) == 0x80) {
        for (const std::size_t k : open) {
          if (notes[k].code == byte(i) - 24 && notes[k].ticks == 0) {
            notes[k].ticks = tick - notes[k].tick;
            break;
          }
        }
        i += 2;
      } else {
        i += 1;  // a program change
      }
    }
    at = end;
  }
  return notes;
}

// The roll's notes: x gives the tick (84 pixels of labels, half a pixel a
// tick), the tooltip the key, the length and the place.
inline std::vector<Note> roll_notes(const std::string& svg,
                                    const std::vector<std::size_t>& present) {
  static const std::regex GROUP(R"(<g class="notes")");
  static const std::regex RECT(
      R"re(<rect x="([0-9.]+)"[^>]*><title>([A-G]#?)(-?[0-9]+) \S+ \(([0-9]+) ticks?\) at ([0-9]+):([0-9]+)</title>)re");
  constexpr std::array<const char*, 12> NAMES = {"C",  "C#", "D",  "D#", "E",  "F",
                                                 "F#", "G",  "G#", "A",  "A#", "B"};
  std::vector<Note> notes;
  std::size_t lane = 0;
  auto groups = std::sregex_iterator(svg.begin(), svg.end(), GROUP);
  std::vector<std::size_t> starts;
  for (auto it = groups; it != std::sregex_iterator(); ++it) {
    starts.push_back(static_cast<std::size_t>(it->position()));
  }
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), RECT); it != std::sregex_iterator();
       ++it) {
    const auto position = static_cast<std::size_t>(it->position());
    while (lane + 1 < starts.size() && starts[lane + 1] < position) ++lane;
    const std::string name = (*it)[2];
    const int semitone =
        static_cast<int>(std::find(NAMES.begin(), NAMES.end(), name) - NAMES.begin());
    const int key = semitone + 12 * (std::stoi((*it)[3]) + 1);
    const double x = std::stod((*it)[1]);
    notes.push_back({present.at(lane), std::llround((x - 84) * 2), std::stoll((*it)[4]), key - 24,
                     std::stoul((*it)[5]), std::stoul((*it)[6])});
  }
  return notes;
}

// The editor's hover over each of `notes`: what it says of channel, tick,
// the ticks played and the code.
inline std::vector<Note> hover_notes(const std::string& source, const std::vector<Note>& notes) {
  using nlohmann::json;
  lsp::Server server;
  server.handle(
      {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", json::object()}});
  server.handle(
      {{"jsonrpc", "2.0"},
       {"method", "textDocument/didOpen"},
       {"params",
        {{"textDocument",
          {{"uri", "file:///a.mml"}, {"languageId", "mml"}, {"version", 1}, {"text", source}}}}}});
  static const std::regex SAYS(
      R"re(\(code (-?[0-9]+)\), (?:[^;]*?)([0-9]+) ticks?; bytes .*\nchannel ([0-9]+), tick ([0-9]+) )re");
  std::vector<Note> told;
  for (const Note& note : notes) {
    json request = {{"jsonrpc", "2.0"}, {"id", 2}, {"method", "textDocument/hover"}};
    request["params"]["textDocument"]["uri"] = "file:///a.mml";
    request["params"]["position"] = {{"line", note.line - 1}, {"character", note.column - 1}};
    const std::vector<json> replies = server.handle(request);
    Note heard{0, -1, -1, -1, note.line, note.column};
    const json& result = replies.at(0).at("result");
    const std::string text =
        result.is_null() ? "" : result.at("contents").at("value").get<std::string>();
    std::smatch match;
    if (std::regex_search(text, match, SAYS)) {
      heard = {std::stoul(match[3]),
               std::stoll(match[4]),
               std::stoll(match[2]),
               std::stoi(match[1]),
               note.line,
               note.column};
    }
    told.push_back(heard);
  }
  return told;
}

// Nothing when every tool tells the same story of `source`; otherwise the
// stories side by side. `folder` holds the files the tools read and write.
// `notes`, when given, counts the notes compared.
inline std::string disagreement(const std::string& source, const std::filesystem::path& folder,
                                std::size_t* notes = nullptr) {
  const std::string mml = (folder / "song.mml").string();
  std::ofstream(mml, std::ios::binary) << source;
  std::vector<std::size_t> present;
  const std::vector<Note> checked = check_notes(mml, present);
  if (notes != nullptr) *notes += checked.size();
  std::string report;
  const auto compare = [&](const char* tool, std::vector<Note> told, bool with_places) {
    std::vector<Note> expected = checked;
    if (!with_places) {
      for (Note& note : expected) note.line = note.column = 0;
    }
    std::sort(told.begin(), told.end());
    std::sort(expected.begin(), expected.end());
    if (told != expected) {
      report +=
          std::string(tool) + " says:\n" + describe(told) + "check says:\n" + describe(expected);
    }
  };
  compare("dump", dump_notes(mml), true);
  const std::string mid = (folder / "song.mid").string();
  const std::string svg = (folder / "song.svg").string();
  if (test::run_tool({"midi", mml, mid}).status != 0 ||
      test::run_tool({"roll", mml, svg}).status != 0) {
    return "the preview failed on a source that compiled";
  }
  compare("midi", midi_notes(read_file(mid)), false);
  compare("roll", roll_notes(read_file(svg), present), true);
  compare("hover", hover_notes(source, checked), true);
  return report;
}

}  // namespace kvmc::agreement

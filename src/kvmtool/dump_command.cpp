// kvmtool dump: a song file decoded into readable text, one piece of the
// file per line with its offset and bytes; an MML source is compiled in
// memory first and each event shows where in the source it came from.
#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>

#include "inspect/annotated.hpp"
#include "kvmtool/commands.hpp"
#include "kvmtool/kvmtool.hpp"
#include "kvmtool/song_input.hpp"
#include "songfile/decoder.hpp"
#include "songfile/events.hpp"
#include "songfile/timeline.hpp"

namespace kvmc::tool {

namespace {

constexpr std::size_t SHOWN_BYTES = 8;  // raw bytes shown on one line; more end in ".."
constexpr std::array<std::string_view, 12> NOTE_NAMES = {"c",  "c+", "d",  "d+", "e",  "f",
                                                         "f+", "g",  "g+", "a",  "a+", "b"};

std::string hex(std::span<const std::uint8_t> bytes, std::size_t most = SHOWN_BYTES) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && i < most; ++i) {
    std::array<char, 4> digits{};
    std::snprintf(digits.data(), digits.size(), "%02X", bytes[i]);
    if (!text.empty()) text += ' ';
    text += digits.data();
  }
  if (bytes.size() > most) text += " ..";
  return text;
}

std::string offset_text(std::size_t offset) {
  std::array<char, 16> digits{};
  std::snprintf(digits.data(), digits.size(), "%06zX", offset);
  return digits.data();
}

// "o4 c", "o5 f+": a note code as the source writes it, octave first (a
// digit behind the letter would read as a length).
std::string note_name(std::uint8_t code) {
  const std::size_t semitones = event::SEMITONES_PER_OCTAVE;
  return "o" + std::to_string(code / semitones + 1) + " " +
         std::string(NOTE_NAMES[code % semitones]);
}

std::string length_text(const Event& event) {
  return event.length ? std::to_string(*event.length) + " ticks" : "default";
}

// What an event means, as the player reads it.
std::string meaning(const Event& event) {
  if (event.cut_off) {
    return std::string(event::form_of(event.first).name) + ", cut off by the end of the code";
  }
  switch (event.kind) {
    case event::Kind::NOTE: return note_name(event.code) + " " + length_text(event);
    case event::Kind::REST: return "rest " + length_text(event);
    case event::Kind::W: return "W " + length_text(event);
    case event::Kind::TEMPO: return "tempo " + std::to_string(event.operand);
    case event::Kind::DEFAULT_LENGTH: return "L " + std::to_string(event.operand) + " ticks";
    case event::Kind::QUANTIZE: return "Q " + std::to_string(event.operand);
    case event::Kind::VOLUME: return "V " + std::to_string(event.operand);
    case event::Kind::BACKSLASH: return "\\ " + std::to_string(event.operand);
    case event::Kind::S_COMMAND: return "S " + std::to_string(event.operand);
    case event::Kind::END: return "end";
    case event::Kind::UNKNOWN: break;
  }
  return "unknown byte";
}

// Where a decoded file's pieces are, when its events play, and where they
// came from.
struct Dump {
  std::span<const std::uint8_t> file;
  const SongLayout& layout;
  const SongTimeline& timeline;  // of the first score
  const SourceMap* source_map;   // for a compiled source
};

constexpr std::size_t TICK_WIDTH = 6;
constexpr std::size_t SECONDS_WIDTH = 9;  // "1234.567s"

std::string right_aligned(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// "1.250s": a time in seconds, to the millisecond.
std::string seconds_text(double seconds) {
  std::array<char, 32> digits{};
  std::snprintf(digits.data(), digits.size(), "%.3fs", seconds);
  return digits.data();
}

// The tick and seconds columns: when the player reaches the event by the
// song's tempo map, "-" for one it never reads.
std::string time_text(const ChannelTimeline& timeline, const TempoMap& tempo, std::size_t k) {
  if (k >= timeline.played) {
    return right_aligned("-", TICK_WIDTH) + "  " + right_aligned("-", SECONDS_WIDTH);
  }
  const std::int64_t tick = timeline.events[k].tick;
  return right_aligned(std::to_string(tick), TICK_WIDTH) + "  " +
         right_aligned(seconds_text(tempo.seconds_at(tick)), SECONDS_WIDTH);
}

// The walk of channel `n`'s code: the song's for the first score, which the
// player plays; for a later one, made in `own` only to be shown.
const ChannelTimeline& timeline_of(const Dump& dump, std::size_t n,
                                   std::span<const std::uint8_t> code,
                                   std::optional<ChannelTimeline>& own) {
  for (const ChannelTimeline& channel : dump.timeline.channels) {
    if (channel.code.data() == code.data()) return channel;
  }
  return own.emplace(walk_channel(n, code));
}

std::size_t offset_in(const Dump& dump, std::span<const std::uint8_t> piece) {
  return static_cast<std::size_t>(piece.data() - dump.file.data());
}

class TextDump {
 public:
  TextDump(const Dump& dump, std::ostream& out) : dump_(dump), out_(out) {}

  void write(const std::string& name) {
    const SongHeader& header = dump_.layout.header;
    out_ << name << ": song file, " << dump_.file.size() << " bytes, " << header.file_paragraphs
         << " paragraphs\n";
    out_ << "header\n";
    line(0, 4, "magic \"ZTKV\"");
    line(4, 2, "file_paragraphs " + std::to_string(header.file_paragraphs));
    const std::array fixed = {header.fixed_word_1, header.fixed_word_2, header.fixed_word_3,
                              header.fixed_word_4, header.fixed_word_5};
    for (std::size_t i = 0; i < fixed.size(); ++i) {
      line(6 + 2 * i, 2, "fixed_word_" + std::to_string(i + 1) + " " + std::to_string(fixed[i]));
    }
    for (std::size_t i = 0; i < TABLE_LETTERS.size(); ++i) {
      const std::uint16_t paragraph = header.*TABLE_OFFSET_FIELDS[i];
      line(16 + 2 * i, 2,
           std::string(1, static_cast<char>(TABLE_LETTERS[i])) + " table " +
               (paragraph == 0 ? "absent" : "at paragraph " + std::to_string(paragraph)));
    }
    line(24, 2, "fixed_word_6 " + std::to_string(header.fixed_word_6));
    line(26, 2, "fixed_word_7 " + std::to_string(header.fixed_word_7));
    line(28, 2, "fixed bytes");
    line(SONG_HEADER_SIZE, stored_length(dump_.layout.title),
         "title \"" + std::string(dump_.layout.title) + "\"");
    for (std::size_t i = 0; i < DEFINITION_TABLES.size(); ++i) {
      const auto& table = dump_.layout.*DEFINITION_TABLES[i];
      if (table) directory(header.*TABLE_OFFSET_FIELDS[i], table->directory);
    }
    if (dump_.layout.s_table) scores();
  }

 private:
  void line(std::size_t offset, std::size_t size, const std::string& text,
            std::optional<SourcePosition> where = std::nullopt) {
    std::string bytes = hex(dump_.file.subspan(offset, size));
    bytes.resize(std::max<std::size_t>(bytes.size(), 3 * SHOWN_BYTES + 2), ' ');
    out_ << "  " << offset_text(offset) << "  " << bytes << text;
    if (where) out_ << "  " << where->line << ":" << where->column;
    out_ << "\n";
  }

  void directory(std::uint16_t paragraph, const TableDirectory& directory) {
    const std::size_t start = std::size_t{paragraph} * PARAGRAPH_SIZE;
    out_ << static_cast<char>(directory.type_letter) << " table at " << offset_text(start) << ", "
         << directory.table_paragraphs << " paragraphs\n";
    line(start, DIRECTORY_HEAD_SIZE,
         "directory: " + std::to_string(directory.entry_count) + " entries");
    for (std::size_t k = 0; k < directory.entries.size(); ++k) {
      const DirectoryEntry& entry = directory.entries[k];
      line(start + DIRECTORY_HEAD_SIZE + DIRECTORY_ENTRY_SIZE * k, DIRECTORY_ENTRY_SIZE,
           "entry id " + std::to_string(entry.id) + ", item at +" +
               std::to_string(entry.item_offset()));
    }
  }

  void scores() {
    const ScoreTable& table = *dump_.layout.s_table;
    const std::uint16_t paragraph = dump_.layout.header.s_table_offset;
    directory(paragraph, table.directory);
    const std::size_t start = std::size_t{paragraph} * PARAGRAPH_SIZE;
    for (std::size_t k = 0; k < table.items.size(); ++k) {
      const ScoreItem& item = table.items[k];
      const std::size_t at = start + table.directory.entries[k].item_offset();
      out_ << "score " << int{table.directory.entries[k].id} << " at " << offset_text(at) << "\n";
      line(at, 2,
           "channel_count " + std::to_string(item.head.channel_count) + ", channel_mask " +
               std::to_string(item.head.channel_mask));
      std::string offsets = "channel_offsets";
      for (std::uint16_t offset : item.head.channel_offsets)
        offsets += " " + std::to_string(offset);
      line(at + 2, 2 * CHANNEL_COUNT, offsets);
      line(at + SCORE_HEAD_SIZE, stored_length(item.head.name), "name \"" + item.head.name + "\"");
      for (std::size_t n = 0; n < CHANNEL_COUNT; ++n) {
        if (item.channels[n]) channel(n, *item.channels[n]);
      }
    }
  }

  void channel(std::size_t n, std::span<const std::uint8_t> code) {
    const std::size_t base = offset_in(dump_, code);
    std::optional<ChannelTimeline> own;
    const ChannelTimeline& timeline = timeline_of(dump_, n, code, own);
    out_ << "channel " << n << " at " << offset_text(base) << ", " << code.size()
         << " bytes, ends at tick " << timeline.end_tick << "\n";
    for (std::size_t k = 0; k < timeline.events.size(); ++k) {
      const Event& event = timeline.events[k].event;
      std::optional<SourcePosition> where;
      if (dump_.source_map != nullptr) where = origin_of(*dump_.source_map, n, event.offset);
      line(base + event.offset, event.size,
           time_text(timeline, dump_.timeline.tempo, k) + "  " + meaning(event), where);
    }
  }

  const Dump& dump_;
  std::ostream& out_;
};

nlohmann::json event_json(const Dump& dump, std::size_t n, std::size_t base,
                          const ChannelTimeline& timeline, std::size_t k) {
  const TimedEvent& timed = timeline.events[k];
  const Event& event = timed.event;
  nlohmann::json entry = {
      {"offset", base + event.offset},
      {"bytes", hex(dump.file.subspan(base + event.offset, event.size), event.size)},
      {"kind", event::form_of(event.first).name},
      {"meaning", meaning(event)}};
  if (event.cut_off) entry["cut_off"] = true;
  if (event.kind == event::Kind::NOTE && !event.cut_off) entry["code"] = event.code;
  if (k < timeline.played) {
    entry["tick"] = timed.tick;
    entry["ticks"] = timed.ticks;
    entry["seconds"] = dump.timeline.tempo.seconds_at(timed.tick);
  } else {
    entry["played"] = false;
  }
  if (dump.source_map != nullptr) {
    if (const auto where = origin_of(*dump.source_map, n, event.offset)) {
      entry["line"] = where->line;
      entry["column"] = where->column;
    }
  }
  return entry;
}

nlohmann::json json_dump(const Dump& dump, const std::string& name) {
  const SongHeader& header = dump.layout.header;
  nlohmann::json tables = nlohmann::json::array();
  const auto directory_json = [](std::uint16_t paragraph, const TableDirectory& directory) {
    nlohmann::json entries = nlohmann::json::array();
    for (const DirectoryEntry& entry : directory.entries) {
      entries.push_back({{"id", entry.id}, {"item_offset", entry.item_offset()}});
    }
    return nlohmann::json{{"letter", std::string(1, static_cast<char>(directory.type_letter))},
                          {"paragraph", paragraph},
                          {"table_paragraphs", directory.table_paragraphs},
                          {"entries", entries}};
  };
  for (std::size_t i = 0; i < DEFINITION_TABLES.size(); ++i) {
    const auto& table = dump.layout.*DEFINITION_TABLES[i];
    if (table) tables.push_back(directory_json(header.*TABLE_OFFSET_FIELDS[i], table->directory));
  }
  nlohmann::json channels = nlohmann::json::array();
  if (dump.layout.s_table) {
    tables.push_back(directory_json(header.s_table_offset, dump.layout.s_table->directory));
    for (const ScoreItem& item : dump.layout.s_table->items) {
      for (std::size_t n = 0; n < CHANNEL_COUNT; ++n) {
        if (!item.channels[n]) continue;
        const std::size_t base = offset_in(dump, *item.channels[n]);
        std::optional<ChannelTimeline> own;
        const ChannelTimeline& timeline = timeline_of(dump, n, *item.channels[n], own);
        nlohmann::json events = nlohmann::json::array();
        for (std::size_t k = 0; k < timeline.events.size(); ++k) {
          events.push_back(event_json(dump, n, base, timeline, k));
        }
        channels.push_back({{"channel", n},
                            {"offset", base},
                            {"bytes", item.channels[n]->size()},
                            {"end_tick", timeline.end_tick},
                            {"events", events}});
      }
    }
  }
  return {{"file", name},
          {"size", dump.file.size()},
          {"header",
           {{"file_paragraphs", header.file_paragraphs},
            {"fixed_words",
             {header.fixed_word_1, header.fixed_word_2, header.fixed_word_3, header.fixed_word_4,
              header.fixed_word_5, header.fixed_word_6, header.fixed_word_7}},
            {"table_offsets",
             {header.w_table_offset, header.a_table_offset, header.p_table_offset,
              header.s_table_offset}}}},
          {"title", std::string(dump.layout.title)},
          {"tables", tables},
          {"channels", channels}};
}

}  // namespace

int run_dump(const DumpOptions& options, std::ostream& out, std::ostream& err) {
  const std::optional<SongInput> input = load_song(options.file, err);
  if (!input) return EXIT_FAILED;
  const std::vector<std::uint8_t>& song = input->song;
  const SourceMap* source_map = input->origins ? &*input->origins : nullptr;
  const Decoded<SongLayout> layout = decode_song_file(song);
  const SongTimeline timeline = walk_song(*layout);
  const Dump dump{song, *layout, timeline, source_map};
  if (options.json) {
    out << json_dump(dump, options.file)
               .dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
        << "\n";
  } else {
    TextDump(dump, out).write(options.file);
  }
  return EXIT_OK;
}

}  // namespace kvmc::tool

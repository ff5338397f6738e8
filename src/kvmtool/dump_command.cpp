// kvmtool dump: a song file decoded into readable text, one piece of the
// file per line with its offset and bytes; an MML source is compiled in
// memory first and each event shows where in the source it came from.
#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "kvmtool/commands.hpp"
#include "kvmtool/kvmtool.hpp"
#include "kvmtool/song_input.hpp"
#include "report/check_json.hpp"
#include "report/dump_json.hpp"
#include "songfile/words.hpp"
#include "support/text_out.hpp"

namespace kvmc::tool {

namespace {

// Offsets get at least six upper-case hex digits, so that the lines stay in column: 26 becomes
// 00001A. A larger offset takes more digits.
std::string offset_text(std::size_t offset) {
  std::array<char, 16> digits{};
  std::snprintf(digits.data(), digits.size(), "%06zX", offset);
  return digits.data();
}

constexpr std::size_t TICK_WIDTH = 6;
constexpr std::size_t SECONDS_WIDTH = 9;  // "1234.567s"

// Puts blanks in front up to `width`. A text already that long comes back uncut, so a very large
// tick pushes its line to the right and loses no digits.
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
  // `played` is the index of the first event without a time, so an event at that index already
  // gets dashes. They are padded like the numbers, which keeps the text behind them in column.
  if (k >= timeline.played) {
    return right_aligned("-", TICK_WIDTH) + "  " + right_aligned("-", SECONDS_WIDTH);
  }
  const std::int64_t tick = timeline.events[k].tick;
  return right_aligned(std::to_string(tick), TICK_WIDTH) + "  " +
         right_aligned(seconds_text(tempo.seconds_at(tick)), SECONDS_WIDTH);
}

// write() goes from the header through the tables to each channel's events, and line() sets the
// file's own bytes beside the decoded text. The object holds only references, so the dump and the
// stream must outlive it.
class TextDump {
 public:
  TextDump(const Dump& dump, TextOut& out) : dump_(dump), out_(out) {}

  void write(const std::string& name) {
    const SongHeader& header = dump_.layout.header;
    out_ << name << ": song file, "
         << words::counted(static_cast<std::int64_t>(dump_.file.size()), "byte") << ", "
         << words::counted(header.file_paragraphs, "paragraph") << "\n";
    out_ << "header\n";
    line(0, 4, "magic \"ZTKV\"");
    line(4, 2, "file_paragraphs " + std::to_string(header.file_paragraphs));
    const std::array fixed = {header.fixed_word_1, header.fixed_word_2, header.fixed_word_3,
                              header.fixed_word_4, header.fixed_word_5};
    // The five words lie back to back from offset 6, two bytes each: i = 4 gives offset 14, and
    // the table offsets follow at 16.
    for (std::size_t i = 0; i < fixed.size(); ++i) {
      line(6 + 2 * i, 2, "fixed_word_" + std::to_string(i + 1) + " " + std::to_string(fixed[i]));
    }
    // TABLE_LETTERS and TABLE_OFFSET_FIELDS run in parallel: entry i of both must speak of the
    // same table. A stored paragraph of 0 stands for no table.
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
    // Index i also picks the offset field, so DEFINITION_TABLES must keep the order in which
    // TABLE_OFFSET_FIELDS begins. The S table is handled apart because scores and channels hang
    // below it.
    for (std::size_t i = 0; i < DEFINITION_TABLES.size(); ++i) {
      const auto& table = dump_.layout.*DEFINITION_TABLES[i];
      if (table) directory(header.*TABLE_OFFSET_FIELDS[i], table->directory);
    }
    if (dump_.layout.s_table) scores();
  }

 private:
  void line(std::size_t offset, std::size_t size, const std::string& text,
            std::optional<SourcePosition> where = std::nullopt) {
    // subspan checks nothing: offset and size together must stay within the file.
    std::string bytes = words::hex_bytes(dump_.file.subspan(offset, size), SHOWN_BYTES);
    // Pads the hex column to a fixed width and never cuts it, as the larger of the two sizes is
    // taken. Were SHOWN_BYTES 8, the column would be 26 wide.
    bytes.resize(std::max<std::size_t>(bytes.size(), 3 * SHOWN_BYTES + 2), ' ');
    out_ << "  " << offset_text(offset) << "  " << bytes << text;
    if (where) out_ << "  " << where->line << ":" << where->column;
    out_ << "\n";
  }

  void directory(std::uint16_t paragraph, const TableDirectory& directory) {
    // Table offsets are stored in paragraphs, and widening before the product keeps it out of
    // 16-bit range. Item offsets count from this same start.
    const std::size_t start = std::size_t{paragraph} * PARAGRAPH_SIZE;
    out_ << static_cast<char>(directory.type_letter) << " table at " << offset_text(start) << ", "
         << words::counted(directory.table_paragraphs, "paragraph") << "\n";
    line(start, DIRECTORY_HEAD_SIZE,
         "directory: " + words::counted(directory.entry_count, "entry"));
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
    // Items and directory entries are matched by index: entry k gives the id and the place of item
    // k.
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
    // Room for a timeline that timeline_of may have to make itself. It is declared before the
    // reference so that it lives as long as `timeline` is used.
    std::optional<ChannelTimeline> own;
    const ChannelTimeline& timeline = timeline_of(dump_, n, code, own);
    out_ << "channel " << n << " at " << offset_text(base) << ", "
         << words::counted(static_cast<std::int64_t>(code.size()), "byte") << ", ends at tick "
         << timeline.end_tick << "\n";
    for (std::size_t k = 0; k < timeline.events.size(); ++k) {
      const Event& event = timeline.events[k].event;
      std::optional<SourcePosition> where;
      // Only a compiled source has a map. Event offsets count from the start of the channel's
      // code, so the map takes them as they are, while line() needs `base` added.
      if (dump_.source_map != nullptr) where = origin_of(*dump_.source_map, n, event.offset);
      line(base + event.offset, event.size,
           time_text(timeline, dump_.timeline.tempo, k) + "  " + meaning(event), where);
    }
  }

  const Dump& dump_;
  TextOut& out_;
};

}  // namespace

int run_dump(const DumpOptions& options, TextOut& out, TextOut& err) {
  const std::optional<SongInput> input = load_song(options.file, err);
  if (!input) return EXIT_FAILED;
  const std::vector<std::uint8_t>& song = input->song;
  // Points into `input`, or is null when load_song gave no origins, so `input` must stay alive
  // until the dump is written.
  const SourceMap* source_map = input->origins ? &*input->origins : nullptr;
  const Decoded<SongLayout> layout = decode_song_file(song);
  const SongTimeline timeline = walk_song(*layout);
  // Both output forms are made from this one view, so JSON and text tell of the same decoded song
  // and the same timeline.
  const Dump dump{song, *layout, timeline, source_map};
  if (options.json) {
    out << json_text(dump_json(dump, options.file)) << "\n";
  } else {
    TextDump(dump, out).write(options.file);
  }
  return EXIT_OK;
}

}  // namespace kvmc::tool

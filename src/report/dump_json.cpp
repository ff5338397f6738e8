// The dump's words for a song file's pieces, and its JSON form.
#include "report/dump_json.hpp"

#include <string_view>

#include "songfile/format.hpp"
#include "songfile/words.hpp"

namespace kvmc {

namespace {

// An event without a length of its own reads "default" instead of a number, since the text is made
// from the event alone and not from the channel's state.
std::string length_text(const Event& event) {
  return event.length ? words::counted(*event.length, "tick") : "default";
}

// `k` indexes timeline.events and must be below its size. Event offsets count from the start of
// channel `n`'s code, so `base`, that code's place in the file, is added for the offset and raw
// bytes: base 512 and offset 5 give 517.
nlohmann::json event_json(const Dump& dump, std::size_t n, std::size_t base,
                          const ChannelTimeline& timeline, std::size_t k) {
  const TimedEvent& timed = timeline.events[k];
  const Event& event = timed.event;
  nlohmann::json entry = {
      {"offset", base + event.offset},
      {"bytes", words::hex_bytes(dump.file.subspan(base + event.offset, event.size))},
      {"kind", event::form_of(event.first).name},
      {"meaning", meaning(event)}};
  if (event.cut_off) entry["cut_off"] = true;
  if (event.kind == event::Kind::NOTE && !event.cut_off) entry["code"] = event.code;
  // Events from index `played` on have no time to show: with played 3 of 5 events, 0 to 2 get
  // tick, ticks and seconds, while 3 and 4 get "played": false.
  if (k < timeline.played) {
    entry["tick"] = timed.tick;
    entry["ticks"] = timed.ticks;
    entry["seconds"] = dump.timeline.tempo.seconds_at(timed.tick);
  } else {
    entry["played"] = false;
  }
  // The map is asked with the offset inside the channel's code, without `base`; an event it has no
  // origin for gets neither line nor column.
  if (dump.source_map != nullptr) {
    if (const auto where = origin_of(*dump.source_map, n, event.offset)) {
      entry["line"] = where->line;
      entry["column"] = where->column;
    }
  }
  return entry;
}

}  // namespace

std::string meaning(const Event& event) {
  // Tested before the kind, so a cut-off event is named by its first byte alone and its length or
  // operand is never put into words.
  if (event.cut_off) {
    return std::string(event::form_of(event.first).name) + ", cut off by the end of the code";
  }
  switch (event.kind) {
    case event::Kind::NOTE: return words::code_name(event.code) + " " + length_text(event);
    case event::Kind::REST: return "rest " + length_text(event);
    case event::Kind::W: return "W " + length_text(event);
    case event::Kind::TEMPO: return "tempo " + std::to_string(event.operand);
    case event::Kind::DEFAULT_LENGTH: return "L " + words::counted(event.operand, "tick");
    case event::Kind::QUANTIZE: return "Q " + std::to_string(event.operand);
    case event::Kind::VOLUME: return "V " + std::to_string(event.operand);
    case event::Kind::BACKSLASH: return "\\ " + std::to_string(event.operand);
    case event::Kind::S_COMMAND: return "S " + std::to_string(event.operand);
    case event::Kind::END: return "end";
    case event::Kind::UNKNOWN: break;
  }
  return "unknown byte";
}

// The result refers into dump.timeline or into `own`, so both must outlive its use.
const ChannelTimeline& timeline_of(const Dump& dump, std::size_t n,
                                   std::span<const std::uint8_t> code,
                                   std::optional<ChannelTimeline>& own) {
  for (const ChannelTimeline& channel : dump.timeline.channels) {
    // Compares addresses, not contents: equal bytes elsewhere in the file do not match, and a copy
    // of the code would never be recognised.
    if (channel.code.data() == code.data()) return channel;
  }
  return own.emplace(walk_channel(n, code));
}

// `piece` must be a view into dump.file, as pointers into different buffers cannot be subtracted.
std::size_t offset_in(const Dump& dump, std::span<const std::uint8_t> piece) {
  return static_cast<std::size_t>(piece.data() - dump.file.data());
}

nlohmann::json dump_json(const Dump& dump, const std::string& name) {
  const SongHeader& header = dump.layout.header;
  nlohmann::json tables = nlohmann::json::array();
  // The paragraph is passed in because the header holds it, not the directory.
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
  // The two arrays run in parallel: index `i` must pick the same table in both, or a directory
  // would be shown with another's paragraph.
  for (std::size_t i = 0; i < DEFINITION_TABLES.size(); ++i) {
    const auto& table = dump.layout.*DEFINITION_TABLES[i];
    if (table) tables.push_back(directory_json(header.*TABLE_OFFSET_FIELDS[i], table->directory));
  }
  // Stays an empty array when there is no S table. Channels of every score item go into this one
  // list, so a channel number can recur.
  nlohmann::json channels = nlohmann::json::array();
  if (dump.layout.s_table) {
    tables.push_back(directory_json(header.s_table_offset, dump.layout.s_table->directory));
    for (const ScoreItem& item : dump.layout.s_table->items) {
      for (std::size_t n = 0; n < CHANNEL_COUNT; ++n) {
        if (!item.channels[n]) continue;
        const std::size_t base = offset_in(dump, *item.channels[n]);
        // Fresh for each channel and declared before `timeline`, which may refer to it.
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
  // Title bytes go in unchanged; json_text's replace handler lets those that are not UTF-8 be
  // written without an exception.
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

}  // namespace kvmc

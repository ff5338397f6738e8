// The playground module's functions, as the browser calls them: bytes in, a
// reply out that the caller reads and then frees. Each gives what kvmc or
// kvmtool gives for the same input. The module's catches stand here, as a
// program's stand in its main.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "compile/compile.hpp"
#include "inspect/annotated.hpp"
#include "inspect/meter.hpp"
#include "lsp/completion.hpp"
#include "lsp/hover.hpp"
#include "lsp/text.hpp"
#include "preview/midi.hpp"
#include "preview/performance.hpp"
#include "preview/roll.hpp"
#include "preview/wav.hpp"
#include "report/check_json.hpp"
#include "report/dump_json.hpp"
#include "report/import_text.hpp"
#include "report/song_input.hpp"
#include "report/wav_limit.hpp"
#include "songfile/decoder.hpp"
#include "songfile/events.hpp"
#include "songfile/timeline.hpp"
#include "source/reader.hpp"
#include "support/error.hpp"
#include "support/messages.hpp"

namespace kvmc::web {

inline constexpr int OK = 0;
inline constexpr int FAILED = 1;
inline constexpr int OUT_OF_RANGE = 2;  // a number given was outside its range: the text names it

// What one call gives: its status, its text (a message or JSON) and its bytes;
// and a call that fails with JSON to give as well (the import: what it found)
// says why apart, in `message`, its text the JSON. Read by the C functions
// below, through pointers cppcheck does not follow.
struct Reply {
  int status = OK;
  // cppcheck-suppress unusedStructMember
  std::string text;
  // cppcheck-suppress unusedStructMember
  std::vector<std::uint8_t> bytes;
  // cppcheck-suppress unusedStructMember
  std::string message = {};  // most replies give none
  // cppcheck-suppress unusedStructMember
  std::vector<double> numbers = {};  // the view's notes
};

namespace {

std::span<const std::uint8_t> input_of(const std::uint8_t* data, std::size_t size) {
  return {data, size};
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

Reply failure(std::string text) {
  return {FAILED, std::move(text), {}};
}

// The integers a number from JavaScript may be. It comes whole, as a double,
// so that none wraps on its way in.
struct Range {
  const char* what;
  std::int64_t lowest;
  std::int64_t highest;
  const char* unit;  // with its space before it, or empty

  bool holds(double value) const {
    return value >= static_cast<double>(lowest) && value <= static_cast<double>(highest) &&
           std::trunc(value) == value;
  }

  // "the rate takes 8000 to 192000 samples per second"
  Reply refusal() const {
    std::array<char, 96> text{};
    std::snprintf(text.data(), text.size(), "the %s takes %lld to %lld%s", what,
                  static_cast<long long>(lowest), static_cast<long long>(highest), unit);
    return {OUT_OF_RANGE, text.data(), {}};
  }
};

constexpr Range RATE{"rate", preview::LOWEST_SAMPLE_RATE, preview::HIGHEST_SAMPLE_RATE,
                     " samples per second"};
constexpr Range GRID{"grid", 1, event::LONGEST_LENGTH, " ticks"};
// The farthest line and column a SourcePosition holds.
constexpr auto FARTHEST = static_cast<std::int64_t>(std::min<std::uint64_t>(
    std::numeric_limits<std::size_t>::max(), std::numeric_limits<std::int64_t>::max()));
constexpr Range LINE{"line", 1, FARTHEST, ""};
constexpr Range COLUMN{"column", 1, FARTHEST, ""};

// The one of line and column that is no place, if one is none.
const Range* unheld(double line, double column) {
  if (!LINE.holds(line)) return &LINE;
  if (!COLUMN.holds(column)) return &COLUMN;
  return nullptr;
}

// The meter a caller names, "" for 4/4; none for a text that is no meter.
std::optional<Meter> meter_named(const std::string& text) {
  if (text.empty()) return Meter{};
  return parse_meter(text);
}

Reply meter_refusal() {
  return {OUT_OF_RANGE, "the meter takes " + std::string(METER_FORM), {}};
}

SourcePosition position_at(double line, double column) {
  return {static_cast<std::size_t>(line), static_cast<std::size_t>(column)};
}

// The song of an input and its performance, or the reply that says why there is none.
struct Performed {
  preview::Performance performance;
  std::optional<SourceMap> origins;
};

std::variant<Performed, Reply> perform_input(std::span<const std::uint8_t> input,
                                             const std::string& name) {
  auto song = song_of(input, name);
  if (auto* problem = std::get_if<InputProblem>(&song)) return failure(std::move(problem->text));
  auto& made = std::get<SongInput>(song);
  return Performed{preview::perform(made.song), std::move(made.origins)};
}

preview::OriginOf origin_function(const std::optional<SourceMap>& origins) {
  if (!origins) return {};
  return [&map = *origins](std::size_t channel, std::size_t offset) {
    return origin_of(map, channel, offset);
  };
}

// The roll's title for an input named `name`: its file name, as kvmtool's.
std::string roll_title(const std::string& name) {
  return std::filesystem::path(name).filename().string();
}

// The options of `kvmtool roll` for an input named `name`, bars counted in
// `meter`; the title is kept in `title`, which the options borrow.
preview::RollOptions roll_options(const Performed& performed, const std::string& name,
                                  const Meter& meter, std::string& title) {
  title = roll_title(name);
  return {title, origin_function(performed.origins), meter};
}

std::string roll_of(const Performed& performed, const std::string& name, const Meter& meter) {
  std::string title;
  return preview::render_roll(performed.performance, roll_options(performed, name, meter, title));
}

// The fields of each note of the roll the view gives, in order: when it
// sounds (its channel, tick, written ticks, start and end in seconds), what
// (its key and velocity) and where the roll draws it (x and width in pixels,
// y its top, its opacity, and its width drawn a tick to a unit); and apart, as
// they change with every edit, the token it came from (line, column, length;
// line 0: none).
constexpr std::array<std::string_view, 12> NOTE_FIELDS = {
    "channel",  "tick", "ticks", "start", "end",     "key",
    "velocity", "x",    "y",     "width", "opacity", "ticks_wide"};
constexpr std::array<std::string_view, 3> TOKEN_FIELDS = {"line", "column", "length"};

// What the view draws of a song file, kept from one view to the next: an edit
// that leaves the song as it was (in a comment, a space, a letter of a word
// not yet a note) leaves its performance and roll as they were, and a caller
// that holds them already (it names their generation) is not given them again.
struct DrawnSong {
  std::vector<std::uint8_t> song;
  std::string name;
  std::string meter;
  double generation = 0;  // counts the songs drawn: none is 0
  preview::Performance performance;
  preview::RollFrame frame;
  std::string timeline;         // the JSON of the timeline less its notes
  std::vector<double> numbers;  // NOTE_FIELDS a note, in the roll's drawing order
};

nlohmann::json names_json(std::span<const std::string_view> names) {
  nlohmann::json list = nlohmann::json::array();
  for (const std::string_view name : names) list.push_back(std::string(name));
  return list;
}

// The roll's timeline less its notes: its generation, the fields of each
// note, the notes' height, where the roll's tick 0 is and its pixels a tick,
// the channels of the roll's groups of notes, in order, the song's length in
// ticks and seconds, and the seconds at which each bar of `meter` begins, up
// to the end.
std::string timeline_json(const DrawnSong& drawn, double generation, const Meter& meter) {
  const preview::Performance& performance = drawn.performance;
  nlohmann::json bar_starts = nlohmann::json::array();
  for (std::int64_t tick = 0; tick < std::max<std::int64_t>(performance.end_tick, 1);
       tick += meter.ticks_per_bar()) {
    bar_starts.push_back(performance.seconds_at(tick));
  }
  return nlohmann::json{{"generation", generation},
                        {"fields", names_json(NOTE_FIELDS)},
                        {"token_fields", names_json(TOKEN_FIELDS)},
                        {"note_height", drawn.frame.note_height},
                        {"plot_left", drawn.frame.plot_left},
                        {"pixels_per_tick", drawn.frame.pixels_per_tick},
                        {"channels", drawn.frame.channels},
                        {"end_tick", performance.end_tick},
                        {"seconds", performance.seconds_at(performance.end_tick)},
                        {"bar_starts", std::move(bar_starts)}}
      .dump();
}

// Every note of the roll, in the order it draws them, as NOTE_FIELDS numbers
// a note: thousands of them are read faster so than as JSON.
std::vector<double> note_numbers(const preview::Performance& performance,
                                 const preview::RollFrame& frame) {
  // A box's hundredths as whole units.
  const auto whole = [](std::int64_t hundredths) {
    return static_cast<double>(hundredths) / static_cast<double>(preview::HUNDREDTHS);
  };
  std::vector<double> numbers;
  numbers.reserve(frame.boxes.size() * NOTE_FIELDS.size());
  std::size_t box = 0;
  for (const preview::ChannelPerformance& channel : performance.channels) {
    for (const preview::SoundingNote& note : channel.notes) {
      const preview::NoteBox& drawn = frame.boxes[box++];
      for (const double value :
           {static_cast<double>(channel.channel), static_cast<double>(note.tick),
            static_cast<double>(note.ticks), performance.seconds_at(note.tick),
            performance.seconds_at(note.tick + note.sounding), static_cast<double>(note.key),
            static_cast<double>(note.velocity), whole(drawn.x), static_cast<double>(drawn.y),
            whole(drawn.width), whole(drawn.opacity), drawn.ticks_wide}) {
        numbers.push_back(value);
      }
    }
  }
  return numbers;
}

// The roll of `song`, from the view before when it drew the same song.
const DrawnSong& drawn_song(const std::vector<std::uint8_t>& song, const std::string& name,
                            const std::string& meter_text, const Meter& meter) {
  static DrawnSong drawn;
  if (drawn.generation != 0 && drawn.song == song && drawn.name == name &&
      drawn.meter == meter_text) {
    return drawn;
  }
  drawn.generation = 0;  // nothing kept, should what follows run out of memory
  drawn.performance = preview::perform(song);
  const std::string title = roll_title(name);
  drawn.frame = preview::render_roll_frame(drawn.performance, {title, {}, meter});
  drawn.numbers = note_numbers(drawn.performance, drawn.frame);
  static double generations = 0;
  drawn.timeline = timeline_json(drawn, generations + 1, meter);
  drawn.song = song;
  drawn.name = name;
  drawn.meter = meter_text;
  drawn.generation = ++generations;
  return drawn;
}

// The TOKEN_FIELDS of each note of `drawn`, in its order, from `annotated`.
std::vector<double> note_tokens(const DrawnSong& drawn, const AnnotatedSource& annotated) {
  std::vector<double> numbers;
  numbers.reserve(drawn.frame.boxes.size() * TOKEN_FIELDS.size());
  std::vector<std::size_t> offsets;
  for (const preview::ChannelPerformance& channel : drawn.performance.channels) {
    offsets.clear();
    for (const preview::SoundingNote& note : channel.notes) offsets.push_back(note.offset);
    const std::vector<const TokenFacts*> tokens =
        annotated.tokens_holding(channel.channel, offsets);
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      SourcePosition where;
      std::size_t length = 0;
      if (tokens[i] != nullptr) {
        where = tokens[i]->where;
        length = tokens[i]->length;
      } else if (const auto origin = annotated.origin_of(channel.channel, offsets[i])) {
        where = *origin;
        length = 1;
      }
      for (const double value : {static_cast<double>(where.line), static_cast<double>(where.column),
                                 static_cast<double>(length)}) {
        numbers.push_back(value);
      }
    }
  }
  return numbers;
}

Reply compile(std::span<const std::uint8_t> source) {
  try {
    return {OK, {}, compile_song(source)};
  } catch (const FatalError& error) {
    return failure(std::string(error.message()));
  }
}

Reply check(std::span<const std::uint8_t> source, const std::string& name,
            bool warnings_are_errors) {
  CheckSettings settings;
  settings.warnings_are_errors = warnings_are_errors;
  const CheckedSource checked = check_with(source, settings);
  return {
      checked.ok ? OK : FAILED, json_text(checked_file_json(name, checked, settings.meter)), {}};
}

Reply dump(std::span<const std::uint8_t> input, const std::string& name) {
  auto song = song_of(input, name);
  if (auto* problem = std::get_if<InputProblem>(&song)) return failure(std::move(problem->text));
  const SongInput& made = std::get<SongInput>(song);
  const Decoded<SongLayout> layout = decode_song_file(made.song);
  const SongTimeline timeline = walk_song(*layout);
  const Dump dumped{made.song, *layout, timeline, made.origins ? &*made.origins : nullptr};
  return {OK, json_text(dump_json(dumped, name)), {}};
}

// The MIDI file as the bytes, and {warnings} as the text: what the file cannot
// hold, as kvmtool midi warns of it.
Reply midi(std::span<const std::uint8_t> input, const std::string& name) {
  auto performed = perform_input(input, name);
  if (auto* reply = std::get_if<Reply>(&performed)) return std::move(*reply);
  const preview::Performance& performance = std::get<Performed>(performed).performance;
  return {OK, json_text({{"warnings", preview::midi_warnings(performance)}}),
          preview::render_midi(performance)};
}

// A rate of 0 stands for the default. The channels whose bits `silent` sets
// sound nothing (the playground's mute), the song as long as before.
Reply wav(std::span<const std::uint8_t> input, const std::string& name, double rate_given,
          unsigned silent) {
  if (rate_given != 0 && !RATE.holds(rate_given)) return RATE.refusal();
  const int rate = rate_given == 0 ? preview::DEFAULT_SAMPLE_RATE : static_cast<int>(rate_given);
  auto performed = perform_input(input, name);
  if (auto* reply = std::get_if<Reply>(&performed)) return std::move(*reply);
  preview::Performance& performance = std::get<Performed>(performed).performance;
  if (auto refusal = wav_refusal(performance, name, rate)) return failure(std::move(*refusal));
  for (preview::ChannelPerformance& channel : performance.channels) {
    if ((silent >> channel.channel & 1U) != 0) channel.notes.clear();
  }
  return {OK, {}, preview::render_wav(performance, rate)};
}

Reply roll(std::span<const std::uint8_t> input, const std::string& name) {
  auto performed = perform_input(input, name);
  if (auto* reply = std::get_if<Reply>(&performed)) return std::move(*reply);
  return {OK, {}, bytes_of(roll_of(std::get<Performed>(performed), name, Meter{}))};
}

// kvmtool import of a MIDI file's bytes: the MML source as the reply's bytes
// and {warnings, largest_shift} as its text; or that text and, as the message,
// why there is none (kvmtool warns also of an import that fails). A grid of
// 0 ticks is the default.
Reply import_midi(std::span<const std::uint8_t> input, const std::string& name, double grid) {
  import::ImportOptions options;
  if (grid != 0) {
    if (!GRID.holds(grid)) return GRID.refusal();
    options.grid = static_cast<std::int64_t>(grid);
    options.options_text = "--grid ticks:" + std::to_string(options.grid);  // as kvmtool tells it
  }
  const ImportedSource imported = import_of(input, name, options);
  std::string found = json_text(
      {{"warnings", imported.result.warnings}, {"largest_shift", imported.result.largest_shift}});
  if (imported.problem) return {FAILED, std::move(found), {}, *imported.problem};
  return {OK, std::move(found), bytes_of(imported.result.mml)};
}

// What the playground shows after an edit, in one call: the check's file
// object less its summary (the page shows the diagnostics), and when the
// source compiled the roll's timeline, with the notes' tokens as the reply's
// numbers (note_tokens); unless the caller holds the roll of generation
// `known` and this is it, the notes' own numbers (note_numbers) come before
// them, and the roll's SVG less its notes (which the page draws from the
// timeline) is the reply's bytes. Bars are counted in `meter_text` ("" for 4/4).
Reply view(std::span<const std::uint8_t> source, const std::string& name,
           const std::string& meter_text, double known) {
  const auto meter = meter_named(meter_text);
  if (!meter) return meter_refusal();
  CheckSettings settings;
  settings.meter = *meter;
  CheckedSource checked = check_with(source, settings);
  checked.report.summary.reset();  // not shown, and for a long song the most of the JSON
  const std::string checked_json = checked_file_json(name, checked, settings.meter).dump();
  if (checked.report.has_error()) return {FAILED, R"({"check":)" + checked_json + "}", {}};
  const DrawnSong& drawn = drawn_song(checked.report.song, name, meter_text, *meter);
  Reply reply{checked.ok ? OK : FAILED,
              R"({"check":)" + checked_json + R"(,"timeline":)" + drawn.timeline + "}",
              {}};
  std::vector<double> tokens = note_tokens(drawn, checked.report);
  if (drawn.generation == known) {
    reply.numbers = std::move(tokens);
  } else {
    reply.bytes = bytes_of(drawn.frame.svg);
    reply.numbers.resize(drawn.numbers.size() + tokens.size());
    std::copy(tokens.begin(), tokens.end(),
              std::copy(drawn.numbers.begin(), drawn.numbers.end(), reply.numbers.begin()));
  }
  return reply;
}

// The language server's hover at the compiler's line and column, as plain text.
Reply hover(std::span<const std::uint8_t> source, double line, double column,
            const std::string& meter_text) {
  if (const Range* range = unheld(line, column)) return range->refusal();
  const auto meter = meter_named(meter_text);
  if (!meter) return meter_refusal();
  const std::string_view text(reinterpret_cast<const char*>(source.data()), source.size());
  const TypedLines lines(text);
  const AnnotatedSource annotated = annotate_source(source, 1);  // no error is shown
  const auto found = lsp::hover_at(annotated, lines, position_at(line, column), false, *meter);
  if (!found) return {OK, "null", {}};
  return {OK,
          json_text({{"text", found->text},
                     {"line", found->where.line},
                     {"column", found->where.column},
                     {"length", found->length}}),
          {}};
}

// The JSON name of what an offer to type is.
const char* kind_name(lsp::CompletionKind kind) {
  switch (kind) {
    case lsp::CompletionKind::LINE_HEAD: return "line-head";
    case lsp::CompletionKind::NOTE: return "note";
    case lsp::CompletionKind::COMMAND: return "command";
    case lsp::CompletionKind::MARK: return "mark";
  }
  return "command";
}

// The language server's completion at the compiler's line and column (the
// cursor, in front of the byte there): each item with the part already typed
// that it takes the place of, `length` bytes from its line and column.
Reply complete(std::span<const std::uint8_t> source, double line, double column) {
  if (const Range* range = unheld(line, column)) return range->refusal();
  const std::string_view text(reinterpret_cast<const char*>(source.data()), source.size());
  const TypedLines lines(text);
  const AnnotatedSource annotated = annotate_source(source, 1);  // no error is shown
  nlohmann::json items = nlohmann::json::array();
  for (const lsp::CompletionItem& item :
       lsp::completion_items(annotated, lines, position_at(line, column))) {
    items.push_back({{"label", item.label},
                     {"kind", kind_name(item.kind)},
                     {"detail", item.detail},
                     {"documentation", item.documentation},
                     {"line", item.from.line},
                     {"column", item.from.column},
                     {"length", item.length}});
  }
  return {OK, json_text(items), {}};
}

// Where the bar of `meter_text` ("" for 4/4) that holds line:column begins,
// in ticks and seconds of the performance, and its number from 0. A place
// between tokens or past the line's end is the token's before it; a
// channel line's head is where the line's code begins; any other place, the
// start.
Reply bar_start(std::span<const std::uint8_t> source, double line, double column,
                const std::string& meter_text) {
  if (const Range* range = unheld(line, column)) return range->refusal();
  const auto meter = meter_named(meter_text);
  if (!meter) return meter_refusal();
  const AnnotatedSource annotated = annotate_source(source, 1);  // whether there is one
  if (annotated.has_error()) return failure("the source does not compile");
  const SourcePosition where = position_at(line, column);
  std::int64_t tick = 0;
  if (const TokenFacts* token = annotated.token_at_or_before(where)) {
    tick = annotated.place_of(*token).tick;
  } else if (const ChannelLineFacts* head = annotated.channel_line_at(where.line)) {
    tick = annotated.place_of(*head).tick;
  }
  const std::int64_t number = tick / meter->ticks_per_bar();
  const std::int64_t bar = number * meter->ticks_per_bar();
  const preview::Performance performance = preview::perform(annotated.song);
  return {OK,
          json_text({{"tick", bar}, {"seconds", performance.seconds_at(bar)}, {"bar", number}}),
          {}};
}

template <typename Call>
Reply* answer(Call&& call) {
  try {
    return new Reply(call());  // NOLINT(cppcoreguidelines-owning-memory): freed by kvmc_free
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

}  // namespace kvmc::web

// The C interface the JavaScript side calls: inputs are (bytes, size) with a
// NUL-terminated name, and numbers as doubles; each returns a reply to read
// and free, or null when memory ran out.
extern "C" {

using kvmc::web::Reply;

Reply* kvmc_compile(const std::uint8_t* data, std::size_t size) {
  return kvmc::web::answer([&] {
    try {
      return kvmc::web::compile(kvmc::web::input_of(data, size));
    } catch (const std::bad_alloc&) {
      return kvmc::web::failure(std::string(kvmc::text_of(kvmc::Message::MEMORY_NOT_ENOUGH)));
    }
  });
}

Reply* kvmc_check(const std::uint8_t* data, std::size_t size, const char* name, int werror) {
  return kvmc::web::answer(
      [&] { return kvmc::web::check(kvmc::web::input_of(data, size), name, werror != 0); });
}

Reply* kvmc_dump(const std::uint8_t* data, std::size_t size, const char* name) {
  return kvmc::web::answer([&] { return kvmc::web::dump(kvmc::web::input_of(data, size), name); });
}

Reply* kvmc_midi(const std::uint8_t* data, std::size_t size, const char* name) {
  return kvmc::web::answer([&] { return kvmc::web::midi(kvmc::web::input_of(data, size), name); });
}

Reply* kvmc_wav(const std::uint8_t* data, std::size_t size, const char* name, double rate,
                unsigned silent) {
  return kvmc::web::answer(
      [&] { return kvmc::web::wav(kvmc::web::input_of(data, size), name, rate, silent); });
}

Reply* kvmc_roll(const std::uint8_t* data, std::size_t size, const char* name) {
  return kvmc::web::answer([&] { return kvmc::web::roll(kvmc::web::input_of(data, size), name); });
}

Reply* kvmc_import_midi(const std::uint8_t* data, std::size_t size, const char* name, double grid) {
  return kvmc::web::answer(
      [&] { return kvmc::web::import_midi(kvmc::web::input_of(data, size), name, grid); });
}

Reply* kvmc_view(const std::uint8_t* data, std::size_t size, const char* name, const char* meter,
                 double known) {
  return kvmc::web::answer(
      [&] { return kvmc::web::view(kvmc::web::input_of(data, size), name, meter, known); });
}

Reply* kvmc_hover(const std::uint8_t* data, std::size_t size, double line, double column,
                  const char* meter) {
  return kvmc::web::answer(
      [&] { return kvmc::web::hover(kvmc::web::input_of(data, size), line, column, meter); });
}

Reply* kvmc_complete(const std::uint8_t* data, std::size_t size, double line, double column) {
  return kvmc::web::answer(
      [&] { return kvmc::web::complete(kvmc::web::input_of(data, size), line, column); });
}

Reply* kvmc_bar_start(const std::uint8_t* data, std::size_t size, double line, double column,
                      const char* meter) {
  return kvmc::web::answer(
      [&] { return kvmc::web::bar_start(kvmc::web::input_of(data, size), line, column, meter); });
}

int kvmc_reply_status(const Reply* reply) {
  return reply->status;
}
const char* kvmc_reply_text(const Reply* reply) {
  return reply->text.data();
}
std::size_t kvmc_reply_text_size(const Reply* reply) {
  return reply->text.size();
}
const std::uint8_t* kvmc_reply_bytes(const Reply* reply) {
  return reply->bytes.data();
}
std::size_t kvmc_reply_bytes_size(const Reply* reply) {
  return reply->bytes.size();
}
const char* kvmc_reply_message(const Reply* reply) {
  return reply->message.data();
}
std::size_t kvmc_reply_message_size(const Reply* reply) {
  return reply->message.size();
}
const double* kvmc_reply_numbers(const Reply* reply) {
  return reply->numbers.data();
}
std::size_t kvmc_reply_numbers_size(const Reply* reply) {
  return reply->numbers.size();
}
void kvmc_free(Reply* reply) {
  delete reply;  // NOLINT(cppcoreguidelines-owning-memory): made by answer
}

}  // extern "C"

// The playground module's functions, as the browser calls them: bytes in, a
// reply out that the caller reads and then frees. Each gives what kvmc or
// kvmtool gives for the same input. The module's catches stand here, as a
// program's stand in its main.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "compile/compile.hpp"
#include "inspect/annotated.hpp"
#include "inspect/meter.hpp"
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

// What one call gives: its status, its text (a message or JSON) and its bytes.
// Read by the C functions below, through pointers cppcheck does not follow.
struct Reply {
  int status = OK;
  // cppcheck-suppress unusedStructMember
  std::string text;
  // cppcheck-suppress unusedStructMember
  std::vector<std::uint8_t> bytes;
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

std::string roll_of(const Performed& performed, const std::string& name) {
  const std::string title = std::filesystem::path(name).filename().string();
  return preview::render_roll(performed.performance,
                              {title, origin_function(performed.origins), Meter{}});
}

// Every note of the roll, in the order it draws them, with when it sounds and
// the token it came from (line 0: none); the song's length in ticks and
// seconds. Each note is an array of NOTE_FIELDS, for speed on long songs.
nlohmann::json notes_json(const Performed& performed, const AnnotatedSource& annotated) {
  const preview::Performance& performance = performed.performance;
  nlohmann::json notes = nlohmann::json::array();
  for (const preview::ChannelPerformance& channel : performance.channels) {
    for (const preview::SoundingNote& note : channel.notes) {
      SourcePosition where;
      std::size_t length = 0;
      if (performed.origins) {
        if (const auto origin = origin_of(*performed.origins, channel.channel, note.offset)) {
          where = *origin;
          const TokenFacts* token = annotated.token_at(where);
          length = token != nullptr ? token->length : 1;
        }
      }
      notes.push_back({channel.channel, note.tick, note.ticks, performance.seconds_at(note.tick),
                       performance.seconds_at(note.tick + note.sounding), note.key, note.velocity,
                       where.line, where.column, length});
    }
  }
  return {
      {"fields",
       {"channel", "tick", "ticks", "start", "end", "key", "velocity", "line", "column", "length"}},
      {"notes", std::move(notes)},
      {"end_tick", performance.end_tick},
      {"seconds", performance.seconds_at(performance.end_tick)}};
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

Reply midi(std::span<const std::uint8_t> input, const std::string& name) {
  auto performed = perform_input(input, name);
  if (auto* reply = std::get_if<Reply>(&performed)) return std::move(*reply);
  return {OK, {}, preview::render_midi(std::get<Performed>(performed).performance)};
}

// A rate of 0 stands for the default.
Reply wav(std::span<const std::uint8_t> input, const std::string& name, int rate) {
  if (rate == 0) rate = preview::DEFAULT_SAMPLE_RATE;
  if (rate < preview::LOWEST_SAMPLE_RATE || rate > preview::HIGHEST_SAMPLE_RATE) {
    return failure("the rate takes " + std::to_string(preview::LOWEST_SAMPLE_RATE) + " to " +
                   std::to_string(preview::HIGHEST_SAMPLE_RATE) + " samples per second");
  }
  auto performed = perform_input(input, name);
  if (auto* reply = std::get_if<Reply>(&performed)) return std::move(*reply);
  const preview::Performance& performance = std::get<Performed>(performed).performance;
  if (auto refusal = wav_refusal(performance, name, rate)) return failure(std::move(*refusal));
  return {OK, {}, preview::render_wav(performance, rate)};
}

Reply roll(std::span<const std::uint8_t> input, const std::string& name) {
  auto performed = perform_input(input, name);
  if (auto* reply = std::get_if<Reply>(&performed)) return std::move(*reply);
  return {OK, {}, bytes_of(roll_of(std::get<Performed>(performed), name))};
}

// kvmtool import of a MIDI file's bytes: the MML source as the reply's bytes
// and {warnings, largest_shift} as its text; or why there is none. A grid of
// 0 ticks is the default.
Reply import_midi(std::span<const std::uint8_t> input, const std::string& name, std::int64_t grid) {
  import::ImportOptions options;
  if (grid != 0) {
    options.grid = grid;
    options.options_text = "--grid ticks:" + std::to_string(grid);  // as kvmtool tells it
  }
  if (options.grid < 1 || options.grid > event::LONGEST_LENGTH) {
    return failure("the grid takes 1 to " + std::to_string(event::LONGEST_LENGTH) + " ticks");
  }
  const ImportedSource imported = import_of(input, name, options);
  const nlohmann::json found = {{"warnings", imported.result.warnings},
                                {"largest_shift", imported.result.largest_shift}};
  if (imported.problem) return {FAILED, *imported.problem + "\n" + json_text(found), {}};
  return {OK, json_text(found), bytes_of(imported.result.mml)};
}

// What the playground shows after an edit, in one call: the check's file
// object, and when the source compiled the roll's notes, with the roll's SVG
// as the reply's bytes.
Reply view(std::span<const std::uint8_t> source, const std::string& name) {
  const CheckSettings settings;
  const CheckedSource checked = check_with(source, settings);
  nlohmann::json shown = {{"check", checked_file_json(name, checked, settings.meter)}};
  if (checked.report.has_error()) return {FAILED, json_text(shown), {}};
  const Performed performed{preview::perform(checked.report.song), checked.report.source_map()};
  shown["timeline"] = notes_json(performed, checked.report);
  return {checked.ok ? OK : FAILED, shown.dump(), bytes_of(roll_of(performed, name))};
}

// The language server's hover at the compiler's line and column, as plain text.
Reply hover(std::span<const std::uint8_t> source, std::size_t line, std::size_t column) {
  const std::string_view text(reinterpret_cast<const char*>(source.data()), source.size());
  const TypedLines lines(text);
  const AnnotatedSource annotated = annotate_source(source, 1);  // no error is shown
  const auto found = lsp::hover_at(annotated, lines, {line, column}, false);
  if (!found) return {OK, "null", {}};
  return {OK,
          json_text({{"text", found->text},
                     {"line", found->where.line},
                     {"column", found->where.column},
                     {"length", found->length}}),
          {}};
}

// Where the bar that holds the token at line:column begins, in seconds of
// the performance; the start when no token stands there.
Reply bar_start(std::span<const std::uint8_t> source, std::size_t line, std::size_t column) {
  const AnnotatedSource annotated = annotate_source(source, 1);  // whether there is one
  if (annotated.has_error()) return failure("the source does not compile");
  const TokenFacts* token = annotated.token_at({line, column});
  const std::int64_t tick = token != nullptr ? annotated.place_of(*token).tick : 0;
  const std::int64_t bar = tick - tick % Meter{}.ticks_per_bar();
  const preview::Performance performance = preview::perform(annotated.song);
  return {OK, json_text({{"tick", bar}, {"seconds", performance.seconds_at(bar)}}), {}};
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
// NUL-terminated name; each returns a reply to read and free, or null when
// memory ran out.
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

Reply* kvmc_wav(const std::uint8_t* data, std::size_t size, const char* name, int rate) {
  return kvmc::web::answer(
      [&] { return kvmc::web::wav(kvmc::web::input_of(data, size), name, rate); });
}

Reply* kvmc_roll(const std::uint8_t* data, std::size_t size, const char* name) {
  return kvmc::web::answer([&] { return kvmc::web::roll(kvmc::web::input_of(data, size), name); });
}

Reply* kvmc_import_midi(const std::uint8_t* data, std::size_t size, const char* name, int grid) {
  return kvmc::web::answer(
      [&] { return kvmc::web::import_midi(kvmc::web::input_of(data, size), name, grid); });
}

Reply* kvmc_view(const std::uint8_t* data, std::size_t size, const char* name) {
  return kvmc::web::answer([&] { return kvmc::web::view(kvmc::web::input_of(data, size), name); });
}

Reply* kvmc_hover(const std::uint8_t* data, std::size_t size, std::size_t line,
                  std::size_t column) {
  return kvmc::web::answer(
      [&] { return kvmc::web::hover(kvmc::web::input_of(data, size), line, column); });
}

Reply* kvmc_bar_start(const std::uint8_t* data, std::size_t size, std::size_t line,
                      std::size_t column) {
  return kvmc::web::answer(
      [&] { return kvmc::web::bar_start(kvmc::web::input_of(data, size), line, column); });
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
void kvmc_free(Reply* reply) {
  delete reply;  // NOLINT(cppcoreguidelines-owning-memory): made by answer
}

}  // extern "C"

// Line classes: blank, ";" comment, "#" channel, "@" definition; every other
// line is skipped unread. Only the first character of a line and the one
// after "#" or "@" decide its class.
#include "compile/dispatcher.hpp"

#include "mml/generator.hpp"
#include "support/narrow.hpp"

namespace kvmc {

namespace {

void skipped(CompileObserver* observer, SkippedLine kind, SourcePosition where) {
  if (observer != nullptr) observer->line_skipped(kind, where);
}

// A channel line compiled in the watcher's sight, as one step that may fail
// on its own; kept out of line, so kvmc's road through the dispatcher stays
// as small as it was.
[[gnu::noinline]] void attempt_channel_line(ChannelCode& channel, std::size_t number,
                                            SourceLine& line, CompileObserver& observer) {
  const auto run = [&] { return compile_channel_line_observed(channel, number, line, observer); };
  observer.attempt({StepKind::CHANNEL_LINE, &channel, number, &line, 'W'}, StepRun(run));
}

// "#" [blanks] channel digit 0..3, then MML. Any other character skips the line.
void dispatch_channel_line(SourceLine& line, const char* cursor, Score& score,
                           CompileObserver* observer) {
  const char* const hash = cursor - 1;
  const SourcePosition where = line.position_of(hash);
  const int digit = skip_blanks(cursor);
  if (digit < '0' || digit >= '0' + static_cast<int>(CHANNEL_COUNT)) {
    return skipped(observer, SkippedLine::CHANNEL, where);
  }
  const auto number = static_cast<std::size_t>(digit - '0');
  auto& channel = score.channels[number];
  if (!channel) channel = new_channel_code();  // octave and default length start afresh
  channel->last_line = line.number;
  if (observer == nullptr) {
    line.cursor = cursor;
    return compile_channel_line(*channel, line);
  }
  observer->channel_line(number, where, static_cast<std::size_t>(cursor - hash), channel->state);
  line.cursor = cursor;
  attempt_channel_line(*channel, number, line, *observer);
}

Definition& new_entry(SongModel& model, char table, SourcePosition where) {
  return table == 'W'   ? new_w_definition(model, where)
         : table == 'A' ? new_a_definition(model, where)
                        : new_p_definition(model, where);
}

// An entry made in the watcher's sight, as one step that may fail on its own.
// Kept out of line, like the observed channel line: kvmc's own road stays small.
[[gnu::noinline]] void attempt_entry(SongModel& model, char table, std::int16_t id,
                                     SourcePosition where, std::size_t length,
                                     CompileObserver& observer) {
  const auto run = [&] {
    new_entry(model, table, where).id = id;
    observer.definition(table, id, where, length);
    return StepRun::Result();
  };
  observer.attempt({StepKind::DEFINITION, nullptr, 0, nullptr, table}, StepRun(run));
}

// The entry of `table` ("W", "A" or "P") numbered `number`, as a definition
// line makes it.
void make_entry(SongModel& model, char table, std::int32_t number, SourcePosition where,
                std::size_t length, CompileObserver* observer) {
  if (observer != nullptr)
    return attempt_entry(model, table, to_int16(number), where, length, *observer);
  new_entry(model, table, where).id = to_int16(number);
}

// "@" number: a W entry; "@A" number, "@P" number: an A or P entry. Nothing
// behind the number is read.
void dispatch_definition_line(const SourceLine& line, const char* cursor, SongModel& model,
                              CompileObserver* observer) {
  const char* const at = cursor - 1;
  const SourcePosition where = line.position_of(at);
  const int kind = skip_blanks(cursor);
  if (is_digit(kind)) {
    unread_char(cursor);
    const std::int32_t number = read_number(cursor);  // a digit is there, so no NO_NUMBER test
    return make_entry(model, 'W', number, where, static_cast<std::size_t>(cursor - at), observer);
  }
  if (kind != 'A' && kind != 'P') return skipped(observer, SkippedLine::DEFINITION, where);
  const std::int32_t number = read_number(cursor);
  if (number == NO_NUMBER) return skipped(observer, SkippedLine::DEFINITION, where);
  make_entry(model, static_cast<char>(kind), number, where, static_cast<std::size_t>(cursor - at),
             observer);
}

}  // namespace

void process_source(SourceReader& reader, SongModel& model, CompileObserver* observer) {
  Score& score = new_score(model);  // even an empty source has its score
  score.id = 0;
  SourceLine line;
  while (reader.read_source_line(line)) {
    const char* cursor = line.text_start;
    switch (skip_blanks(cursor)) {
      case '#': dispatch_channel_line(line, cursor, score, observer); break;
      case '@': dispatch_definition_line(line, cursor, model, observer); break;
      case '\0':
      case ';': break;  // blank or a comment
      default: skipped(observer, SkippedLine::OTHER, line.position_of(cursor - 1)); break;
    }
  }
  finish_channels(score, observer);
}

}  // namespace kvmc

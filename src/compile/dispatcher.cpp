// Line classes: blank, ";" comment, "#" channel, "@" definition; every other
// line is skipped unread. Only the first character of a line and the one
// after "#" or "@" decide its class.
#include "compile/dispatcher.hpp"

#include "mml/generator.hpp"
#include "support/narrow.hpp"

namespace kvmc {

namespace {

// "#" [blanks] channel digit 0..3, then MML. Any other character skips the line.
void dispatch_channel_line(SourceLine& line, const char* cursor, Score& score) {
  const int digit = skip_blanks(cursor);
  if (digit < '0' || digit >= '0' + static_cast<int>(CHANNEL_COUNT)) return;
  auto& channel = score.channels[static_cast<std::size_t>(digit - '0')];
  if (!channel) channel = new_channel_code();  // octave and default length start afresh
  line.cursor = cursor;
  compile_channel_line(*channel, line);
}

// "@" number: a W entry; "@A" number, "@P" number: an A or P entry. Nothing
// behind the number is read.
void dispatch_definition_line(const SourceLine& line, const char* cursor, SongModel& model) {
  const SourcePosition where = line.position_of(cursor - 1);  // the "@"
  const int kind = skip_blanks(cursor);
  if (is_digit(kind)) {
    Definition& entry = new_w_definition(model, where);
    unread_char(cursor);
    entry.id = to_int16(read_number(cursor));  // a digit is there, so no NO_NUMBER test
    return;
  }
  if (kind != 'A' && kind != 'P') return;
  const std::int32_t number = read_number(cursor);
  if (number == NO_NUMBER) return;
  Definition& entry = kind == 'A' ? new_a_definition(model, where) : new_p_definition(model, where);
  entry.id = to_int16(number);
}

}  // namespace

void process_source(SourceReader& reader, SongModel& model) {
  Score& score = new_score(model);  // even an empty source has its score
  score.id = 0;
  SourceLine line;
  while (reader.read_source_line(line)) {
    const char* cursor = line.text_start;
    switch (skip_blanks(cursor)) {
      case '#': dispatch_channel_line(line, cursor, score); break;
      case '@': dispatch_definition_line(line, cursor, model); break;
      default: break;  // blank, ";" comment or other: skipped
    }
  }
  finish_channels(score);
}

}  // namespace kvmc

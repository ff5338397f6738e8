// Constructors and release of the song model's records.
#include "source/song_model.hpp"

#include "support/error.hpp"

namespace kvmc {

namespace {

Definition& new_definition(RecordList<Definition>& list, SourcePosition where) {
  if (list.size() == MAX_TABLE_ENTRIES) fatal(Message::TOO_MANY_DEFINITIONS, where);
  return list.append();
}

}  // namespace

Definition& new_w_definition(SongModel& model, SourcePosition where) {
  return new_definition(model.w_list, where);
}

Definition& new_a_definition(SongModel& model, SourcePosition where) {
  return new_definition(model.a_list, where);
}

Definition& new_p_definition(SongModel& model, SourcePosition where) {
  return new_definition(model.p_list, where);
}

Score& new_score(SongModel& model) {
  return model.score_list.append();
}

std::unique_ptr<ChannelCode> new_channel_code() {
  return std::make_unique<ChannelCode>();
}

void free_w_definitions(SongModel& model) {
  model.w_list.release();
}
void free_a_definitions(SongModel& model) {
  model.a_list.release();
}
void free_p_definitions(SongModel& model) {
  model.p_list.release();
}
void free_scores(SongModel& model) {
  model.score_list.release();
}

}  // namespace kvmc

// Constructors of the song model's records; their destructors release them.
#include "source/song_model.hpp"

#include "support/error.hpp"

namespace kvmc {

namespace {

// Appends default-valued records to the model's lists and returns references to them; the W, A and
// P tables share one limit check, which scores bypass.
Definition& new_definition(RecordList<Definition>& list, SourcePosition where) {
  // Tested before appending, so a full table is left unchanged when this throws.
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

// The reference lasts only until the next append, which may reallocate the vector.
Score& new_score(SongModel& model) {
  return model.score_list.append();
}

std::unique_ptr<ChannelCode> new_channel_code() {
  return std::make_unique<ChannelCode>();
}

}  // namespace kvmc

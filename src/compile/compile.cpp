// The phases of one compilation, shared by kvmc and in-memory callers.
#include "compile/compile.hpp"

#include "compile/dispatcher.hpp"
#include "songfile/layout.hpp"

namespace kvmc {

// Source bytes become a SongModel, then a SongContent that views it, then a layout written to a
// sink. The model owns the bytes the views point at, so it must outlive both content and layout. A
// FatalError from compiling leaves before anything is written.
SongModel compile_source(ByteSource& source, CompileObserver* observer) {
  SongModel model;
  SourceReader reader(source);
  process_source(reader, model, observer);
  return model;
}

namespace {

std::vector<ItemContent> entries_of(const RecordList<Definition>& list) {
  std::vector<ItemContent> entries;
  entries.reserve(list.size());
  for (const Definition& entry : list) entries.push_back({entry.id, entry.data});
  return entries;
}

}  // namespace

SongContent song_content(const SongModel& model) {
  SongContent content;  // the compiler writes no title
  content.w_entries = entries_of(model.w_list);
  content.a_entries = entries_of(model.a_list);
  content.p_entries = entries_of(model.p_list);
  for (const Score& score : model.score_list) {
    ScoreContent& item = content.scores.emplace_back();
    item.id = score.id;
    item.name = score.name;
    for (std::size_t n = 0; n < CHANNEL_COUNT; ++n) {
      // The dispatcher creates a channel at its first "#" line; the test keeps a channel still
      // null from being dereferenced, and its slot stays as emplace_back made it.
      if (score.channels[n]) item.channels[n] = score.channels[n]->event_code();
    }
  }
  return content;
}

void write_song_file(const SongModel& model, ByteSink& sink) {
  // The temporary content lives until write_song returns, so views carried into the layout stay
  // valid.
  write_song(lay_out_song(song_content(model)), sink);
}

std::vector<std::uint8_t> compile_song(std::span<const std::uint8_t> source) {
  MemorySource input(source);
  SongModel model = compile_source(input);
  MemorySink output;
  write_song_file(model, output);
  return output.take();
}

std::vector<std::uint8_t> compile_song(std::string_view source) {
  return compile_song({reinterpret_cast<const std::uint8_t*>(source.data()), source.size()});
}

}  // namespace kvmc

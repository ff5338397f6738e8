// The phases of one compilation, shared by kvmc and in-memory callers.
#include "driver/compile.hpp"

#include <string>

#include "songfile/format.hpp"
#include "songfile/layout.hpp"
#include "source/dispatcher.hpp"

namespace kvmc {

SongModel compile_source(ByteSource& source) {
  SongModel model;
  SourceReader reader(source);
  // An exception thrown here skips the return, so a caller never receives a half-filled model.
  process_source(reader, model);
  return model;
}

void write_song_file(SongModel& model, ByteSink& sink) {
  // Layout has to come first, because the writer takes the directories it returns.
  const SongDirectories directories = lay_out_song(model);
  SongHeader header;
  const std::string title;  // the compiler writes no title
  write_song(header, title, directories, model, sink);
}

std::vector<std::uint8_t> compile_song(std::span<const std::uint8_t> source) {
  MemorySource input(source);
  SongModel model = compile_source(input);
  MemorySink output;
  write_song_file(model, output);
  return output.take();
}

std::vector<std::uint8_t> compile_song(std::string_view source) {
  // The braces hold a uint8_t pointer and a length, which can form a span but not a string_view,
  // so this reaches the overload above instead of calling itself.
  return compile_song({reinterpret_cast<const std::uint8_t*>(source.data()), source.size()});
}

}  // namespace kvmc

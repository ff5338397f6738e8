// Reads the lines through the compiler's own reader, so that their text and
// numbering are the ones error positions refer to.
#include "inspect/source_text.hpp"

#include <cstring>

#include "songfile/format.hpp"
#include "source/reader.hpp"

namespace kvmc {

std::map<std::size_t, std::string> source_lines(std::span<const std::uint8_t> source,
                                                const std::set<std::size_t>& wanted) {
  std::map<std::size_t, std::string> lines;
  // The compiler reads no line of a song file: it refuses the whole of it.
  if (wanted.empty() || begins_like_song_file(source)) return lines;
  MemorySource input(source);
  SourceReader reader(input);
  SourceLine line;
  while (lines.size() < wanted.size() && reader.read_source_line(line)) {
    if (!wanted.contains(line.number)) continue;
    std::string text(line.text_start, std::strlen(line.text_start));
    if (!text.empty() && text.back() == '\n') text.pop_back();
    lines.emplace(line.number, std::move(text));
  }
  return lines;
}

}  // namespace kvmc

// Reads the lines through the compiler's own reader, so that their text and
// numbering are the ones error positions refer to.
#include "inspect/source_text.hpp"

#include <cstring>

#include "source/file_kind.hpp"
#include "source/reader.hpp"

namespace kvmc {

std::vector<std::string> source_lines(std::span<const std::uint8_t> source,
                                      std::span<const std::size_t> wanted) {
  std::vector<std::string> lines(wanted.size());
  std::size_t next = 0;
  while (next < wanted.size() && wanted[next] == 0) ++next;
  // The compiler reads no line of a song, MIDI or WAV file: it refuses the whole of it.
  if (next == wanted.size() || refused_as_source(kind_by_opening(source))) return lines;
  MemorySource input(source);
  SourceReader reader(input);
  SourceLine line;
  while (next < wanted.size() && reader.read_source_line(line)) {
    if (line.number != wanted[next]) continue;
    std::string& text = lines[next++];
    text.assign(line.text_start, std::strlen(line.text_start));
    if (!text.empty() && text.back() == '\n') text.pop_back();
  }
  return lines;
}

}  // namespace kvmc

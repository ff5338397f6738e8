// A file read and made into its song, or the reason printed.
#include "kvmtool/song_input.hpp"

#include "kvmtool/files.hpp"
#include "support/text_out.hpp"

namespace kvmc::tool {

std::optional<SongInput> load_song(const std::string& file, TextOut& err) {
  FileBytes input = read_whole_file(file);
  if (input.error) {
    err << "kvmtool: " << *input.error << "\n";
    return std::nullopt;
  }
  auto song = song_of(input.bytes, file);
  if (auto* problem = std::get_if<InputProblem>(&song)) {
    if (problem->compile_error) {
      err << problem->text;
    } else {
      err << "kvmtool: " << problem->text << "\n";
    }
    return std::nullopt;
  }
  return std::get<SongInput>(std::move(song));
}

}  // namespace kvmc::tool

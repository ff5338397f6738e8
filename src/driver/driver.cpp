// The phases of a kvmc run, in order; failures surface here as the one
// message and status 1.
#include "driver/driver.hpp"

#include <cstdio>
#include <new>

#include "compile/compile.hpp"
#include "driver/command_line.hpp"
#include "driver/song_output.hpp"
#include "support/error.hpp"
#include "support/messages.hpp"
#include "support/process.hpp"

namespace kvmc {

namespace {

void print_error(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
}

int compile_files(const CommandLine& command) {
  FileSource source(command.source_path);
  SongModel model = compile_source(source);
  // The whole source has compiled; only now may the song file be touched, and
  // never when it is the source itself.
  save_song_file(command.song_path, model, source.identity());
  source.close();
  return EXIT_OK;
}

}  // namespace

int run_kvmc(std::span<const char* const> arguments) {
  try {
    const std::optional<CommandLine> command = parse_command_line(arguments);
    if (!command) {
      show_usage();
      return EXIT_FAILED;
    }
    return compile_files(*command);
  } catch (const FatalError& error) {
    print_error(error.message());
  } catch (const std::bad_alloc&) {
    print_error(text_of(Message::MEMORY_NOT_ENOUGH));
  }
  return EXIT_FAILED;
}

}  // namespace kvmc

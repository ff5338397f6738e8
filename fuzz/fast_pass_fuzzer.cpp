// Fuzzes the code generator's fast pass against the token-by-token path: for
// any channel line and any starting state both must give the same event
// code, octave, default length and error, at the same place.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mml/generator.hpp"
#include "mml/testing.hpp"
#include "source/testing.hpp"
#include "support/error.hpp"

namespace {

struct Outcome {
  kvmc::ChannelCode channel;
  std::string_view message;
  kvmc::SourcePosition where;
};

template <class Compile>
Outcome run(const std::string& text, std::int16_t octave, std::int16_t default_length,
            Compile compile) {
  Outcome outcome;
  outcome.channel.state.octave = octave;
  outcome.channel.state.default_length = default_length;
  kvmc::SourceLine line = kvmc::line_over(text);
  try {
    compile(outcome.channel, line);
  } catch (const kvmc::FatalError& error) {
    outcome.message = error.message();
    outcome.where = error.where();
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes give the channel's state as an earlier line left it.
  const auto octave = static_cast<std::int16_t>(1 + data[0] % 8);
  const auto default_length = static_cast<std::int16_t>(data[1]);
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  const Outcome fast =
      run(text, octave, default_length, [](kvmc::ChannelCode& channel, kvmc::SourceLine& line) {
        kvmc::compile_channel_line(channel, line);
      });
  const Outcome plain =
      run(text, octave, default_length, kvmc::compile_channel_line_token_by_token);
  const bool same = fast.message == plain.message && fast.where.line == plain.where.line &&
                    fast.where.column == plain.where.column &&
                    fast.channel.event_code().size() == plain.channel.event_code().size() &&
                    std::equal(fast.channel.event_code().begin(), fast.channel.event_code().end(),
                               plain.channel.event_code().begin()) &&
                    fast.channel.state.octave == plain.channel.state.octave &&
                    fast.channel.state.default_length == plain.channel.state.default_length;
  if (!same) {
    std::fprintf(stderr, "fast pass and token-by-token path differ\n");
    std::abort();
  }
  return 0;
}

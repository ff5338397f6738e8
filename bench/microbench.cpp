// Microbenchmarks of the hot paths: the tokenizer over channel text, the
// code generator over whole channel lines, the song file writer, and the
// preview's synthesizer.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "compile/compile.hpp"
#include "mml/generator.hpp"
#include "mml/tokenizer.hpp"
#include "preview/performance.hpp"
#include "preview/wav.hpp"

namespace kvmc {
namespace {

// A channel line of tokens that compile to no event code.
const std::string& silent_line() {
  static const std::string line = [] {
    std::string text;
    const char* tokens[] = {"^4", "^8.", "o4", "&", "\"", "{", "}", "k3", "p2", "@3", "@s1,2"};
    for (int i = 0; i < 2000; ++i) text += std::string(tokens[(i * 7 + i / 11) % 11]) + ' ';
    return text + '\n';
  }();
  return line;
}

void BM_Tokenizer(benchmark::State& state) {
  const std::string& text = silent_line();
  Token token;
  std::int64_t tokens = 0;
  for (auto _ : state) {
    SourceLine line = line_over(text);
    while (next_token(token, line) != TokenStatus::TOKEN_END) ++tokens;
    benchmark::DoNotOptimize(token);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["tokens/s"] =
      benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Tokenizer);

void BM_CompileChannelLine(benchmark::State& state) {
  const std::string& text = silent_line();
  for (auto _ : state) {
    ChannelCode channel;
    SourceLine line = line_over(text);
    compile_channel_line(channel, line);
    benchmark::DoNotOptimize(channel.write_pos);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_CompileChannelLine);

void BM_WriteSong(benchmark::State& state) {
  // Four full channels and full W, A and P tables: the largest song there is.
  std::string mml;
  for (int i = 0; i < 255; ++i) mml += "@" + std::to_string(i) + "\n@A1\n@P2\n";
  for (int n = 0; n < 4; ++n) mml += "#" + std::to_string(n) + " " + std::string(1023, 'c') + "\n";
  MemorySource source(mml);
  SongModel model = compile_source(source);
  for (auto _ : state) {
    MemorySink sink;
    write_song_file(model, sink);
    benchmark::DoNotOptimize(sink.bytes().data());
  }
}
BENCHMARK(BM_WriteSong);

// The example played into a WAV file at 44100 Hz; "real_time_factor" is the
// seconds of song rendered per second of rendering, on one core.
void BM_RenderWavOfExample(benchmark::State& state) {
  std::ifstream in(KVMC_EXAMPLES_DIR "/little-waltz.mml", std::ios::binary);
  const std::string source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const preview::Performance performance = preview::perform(compile_song(source));
  const double song_seconds = performance.seconds_at(performance.end_tick);
  for (auto _ : state) {
    const std::vector<std::uint8_t> wav =
        preview::render_wav(performance, preview::DEFAULT_SAMPLE_RATE);
    benchmark::DoNotOptimize(wav.data());
  }
  state.counters["real_time_factor"] = benchmark::Counter(
      song_seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderWavOfExample);

}  // namespace
}  // namespace kvmc

BENCHMARK_MAIN();

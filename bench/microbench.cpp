// Microbenchmarks of the hot paths: the tokenizer over channel text, the
// code generator over whole channel lines, the song file writer, the
// preview's synthesizer, and the language server's answer to a keystroke.
#include <benchmark/benchmark.h>

#include <array>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "compile/compile.hpp"
#include "lsp/server.hpp"
#include "mml/generator.hpp"
#include "mml/tokenizer.hpp"
#include "preview/performance.hpp"
#include "preview/wav.hpp"
#include "songfile/timeline.hpp"
#include "source/testing.hpp"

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
    benchmark::DoNotOptimize(channel.code.size);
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

// A song whose tempo alternates between two values with every tick, each
// tick a note: the renderers ask for the seconds at both ends of each note.
// With the tempo map's running sums the time per look-up grows with the log
// of the changes, not with their number.
void BM_SecondsThroughManyTempoChanges(benchmark::State& state) {
  const auto changes = state.range(0);
  std::vector<TempoChange> tempo;
  for (std::int64_t tick = 0; tick < changes; ++tick) {
    tempo.push_back({tick, tick % 2 == 0 ? 500 : 800});
  }
  const TempoMap map(std::move(tempo));
  for (auto _ : state) {
    double total = 0;
    for (std::int64_t tick = 0; tick < changes; ++tick) total += map.seconds_at(tick);
    benchmark::DoNotOptimize(total);
  }
  state.SetComplexityN(changes);
}
BENCHMARK(BM_SecondsThroughManyTempoChanges)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 18)
    ->Complexity(benchmark::oNLogN);

// A 1000-line song, 250 lines for each of the four channels, open in the
// language server; one character typed or taken back at a time, as an editor
// sends it. Each change is answered with the diagnostics of the whole song.
// The first song's lines overflow each channel's code area from line 680 on,
// and each warns twice ("&" and "^8"); the clean song's fill the areas just
// short of their end and warn of nothing.
struct OpenSong {
  lsp::Server server;
  std::size_t comment_end = 0;  // of line 500
  static constexpr int LINES = 1000;
  static constexpr std::string_view WARNING_MUSIC = " o4 c8 d r & ^8 | v12 ; bar ";
  static constexpr std::string_view CLEAN_MUSIC = " o4 c8 d r | ; bar ";

  explicit OpenSong(std::string_view music = WARNING_MUSIC) {
    std::string text;
    for (int i = 0; i < LINES; ++i) {
      std::string line = "#" + std::to_string(i % 4) + std::string(music) + std::to_string(i);
      if (i == 500) comment_end = line.size();
      text += line + "\n";
    }
    server.handle({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", {}}});
    server.handle({{"jsonrpc", "2.0"},
                   {"method", "textDocument/didOpen"},
                   {"params", {{"textDocument", {{"uri", "file:///song.mml"}, {"text", text}}}}}});
  }

  // Types "x" at the end of line 500's comment, or takes it back.
  nlohmann::json change(bool insert) const {
    const nlohmann::json at = {{"line", 500}, {"character", comment_end}};
    const nlohmann::json end = {{"line", 500}, {"character", comment_end + (insert ? 0 : 1)}};
    return {{"jsonrpc", "2.0"},
            {"method", "textDocument/didChange"},
            {"params",
             {{"textDocument", {{"uri", "file:///song.mml"}, {"version", 2}}},
              {"contentChanges",
               {{{"range", {{"start", at}, {"end", end}}}, {"text", insert ? "x" : ""}}}}}}};
  }

  // A hover over a note of line 900.
  static nlohmann::json hover() {
    return {{"jsonrpc", "2.0"},
            {"id", 2},
            {"method", "textDocument/hover"},
            {"params",
             {{"textDocument", {{"uri", "file:///song.mml"}}},
              {"position", {{"line", 900}, {"character", 6}}}}}};
  }
};

void BM_LspDidChange(benchmark::State& state) {
  OpenSong song(state.range(0) == 0 ? OpenSong::WARNING_MUSIC : OpenSong::CLEAN_MUSIC);
  const std::array changes = {song.change(true), song.change(false)};
  std::size_t n = 0;
  for (auto _ : state) {
    // The reply as it goes out: published diagnostics, dumped.
    for (const nlohmann::json& reply : song.server.handle(changes[n++ % 2])) {
      benchmark::DoNotOptimize(reply.dump());
    }
  }
}
// 0: the song that overflows and warns, 1: the clean song.
BENCHMARK(BM_LspDidChange)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The first hover after a change: it reads the compile the change made.
void BM_LspHoverAfterChange(benchmark::State& state) {
  OpenSong song;
  const std::array changes = {song.change(true), song.change(false)};
  const nlohmann::json hover = OpenSong::hover();
  std::size_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    song.server.handle(changes[n++ % 2]);
    state.ResumeTiming();
    benchmark::DoNotOptimize(song.server.handle(hover));
  }
}
BENCHMARK(BM_LspHoverAfterChange)->Unit(benchmark::kMicrosecond);

// The editor's whole answer to a keystroke it then hovers over: the change
// with its diagnostics, and the hover.
void BM_LspChangeThenHover(benchmark::State& state) {
  OpenSong song(state.range(0) == 0 ? OpenSong::WARNING_MUSIC : OpenSong::CLEAN_MUSIC);
  const std::array changes = {song.change(true), song.change(false)};
  const nlohmann::json hover = OpenSong::hover();
  std::size_t n = 0;
  for (auto _ : state) {
    for (const nlohmann::json& reply : song.server.handle(changes[n++ % 2])) {
      benchmark::DoNotOptimize(reply.dump());
    }
    benchmark::DoNotOptimize(song.server.handle(hover));
  }
}
// 0: the song that overflows and warns, 1: the clean song.
BENCHMARK(BM_LspChangeThenHover)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kvmc

BENCHMARK_MAIN();

// kvmtool midi, wav and roll: a song file or an MML source, performed as the
// preview plays it, written as a MIDI file, a WAV file or an SVG piano roll.
// Every failure leaves the output file as it was, and none writes over the input.
// What a MIDI file cannot hold is a warning.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "inspect/annotated.hpp"
#include "kvmtool/commands.hpp"
#include "kvmtool/files.hpp"
#include "kvmtool/kvmtool.hpp"
#include "kvmtool/song_input.hpp"
#include "preview/midi.hpp"
#include "preview/roll.hpp"
#include "preview/wav.hpp"
#include "report/wav_limit.hpp"
#include "songfile/format.hpp"
#include "support/text_out.hpp"

namespace kvmc::tool {

namespace {

// The input performed, with where its events came from when it is MML.
struct Performed {
  // Read through std::optional<Performed>, which cppcheck does not follow.
  // cppcheck-suppress unusedStructMember
  preview::Performance performance;
  std::optional<SourceMap> origins;
};

// The input's performance, or nothing once the reason is printed.
std::optional<Performed> perform_file(const std::string& file, TextOut& err) {
  std::optional<SongInput> input = load_song(file, err);
  if (!input) return std::nullopt;
  return Performed{preview::perform(input->song), std::move(input->origins)};
}

OutputRequest output_of(const PreviewOptions& options, FileKind writes) {
  return {options.output, {options.input}, writes, options.force};
}

}  // namespace

int run_midi(const PreviewOptions& options, TextOut&, TextOut& err) {
  return produce_output(
      output_of(options, FileKind::MIDI_FILE),
      [&]() -> std::optional<std::vector<std::uint8_t>> {
        const auto performed = perform_file(options.input, err);
        if (!performed) return std::nullopt;
        print_warnings(err, options.input, preview::midi_warnings(performed->performance));
        return preview::render_midi(performed->performance);
      },
      err);
}

int run_wav(const PreviewOptions& options, TextOut&, TextOut& err) {
  return produce_output(
      output_of(options, FileKind::WAV_FILE),
      [&]() -> std::optional<std::vector<std::uint8_t>> {
        const auto performed = perform_file(options.input, err);
        if (!performed) return std::nullopt;
        const preview::Performance& performance = performed->performance;
        if (const auto refusal = wav_refusal(performance, options.input, options.rate)) {
          err << "kvmtool: " << *refusal << "\n";
          return std::nullopt;
        }
        return preview::render_wav(performance, options.rate);
      },
      err);
}

int run_roll(const PreviewOptions& options, TextOut&, TextOut& err) {
  return produce_output(
      output_of(options, FileKind::SVG_FILE),
      [&]() -> std::optional<std::vector<std::uint8_t>> {
        const auto performed = perform_file(options.input, err);
        if (!performed) return std::nullopt;
        preview::OriginOf origin;
        if (performed->origins) {
          origin = [&origins = *performed->origins](std::size_t channel, std::size_t offset) {
            return kvmc::origin_of(origins, channel, offset);
          };
        }
        const std::string title = std::filesystem::path(options.input).filename().string();
        const std::string svg =
            preview::render_roll(performed->performance, {title, origin, options.meter});
        return std::vector<std::uint8_t>(svg.begin(), svg.end());
      },
      err);
}

}  // namespace kvmc::tool

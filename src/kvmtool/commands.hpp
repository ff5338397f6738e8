// The subcommands of kvmtool, each over its already parsed options.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "import/import.hpp"
#include "inspect/meter.hpp"
#include "preview/wav.hpp"
#include "report/check_json.hpp"
#include "support/text_out.hpp"

namespace kvmc::tool {

// Each of `warnings` about `file`, as every subcommand gives one.
inline void print_warnings(TextOut& err, const std::string& file,
                           const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) {
    err << "kvmtool: " << file << ": warning: " << warning << "\n";
  }
}

// What the options change for every file (report/check_json), and how it is shown.
struct CheckOptions : CheckSettings {
  bool json = false;
  bool fix = false;      // --fix: make each preferred fix, write the file, print the diff
  bool dry_run = false;  // --dry-run: with --fix, the diff only
  std::vector<std::string> files;
};
int run_check(const CheckOptions& options, TextOut& out, TextOut& err);

struct DumpOptions {
  bool json = false;
  std::string file;
};
int run_dump(const DumpOptions& options, TextOut& out, TextOut& err);

// midi, wav and roll: one input (a song file or an MML source), one output file.
struct PreviewOptions {
  std::string input;
  std::string output;
  int rate = preview::DEFAULT_SAMPLE_RATE;  // wav only
  bool force = false;                       // may replace an MML source or a song file
  Meter meter;                              // roll only
};
int run_midi(const PreviewOptions& options, TextOut& out, TextOut& err);
int run_wav(const PreviewOptions& options, TextOut& out, TextOut& err);
int run_roll(const PreviewOptions& options, TextOut& out, TextOut& err);

// import: a MIDI file in, an MML source out.
struct ImportCommandOptions {
  std::string input;
  std::string output;
  import::ImportOptions import;  // the grid, the channels and the options as given
  bool force = false;            // may replace a song file
};
int run_import(const ImportCommandOptions& options, TextOut& out, TextOut& err);

// The language server, on standard input and `out` until the editor's exit.
int run_lsp(TextOut& out);

}  // namespace kvmc::tool

// kvmtool: checks MML sources and shows what a song file holds.
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <span>
#include <string>

#include "kvmtool/kvmtool.hpp"
#include "support/output_file.hpp"
#include "support/text_out.hpp"

int main(int argc, char** argv) {
  kvmc::FileOut out(STDOUT_FILENO);
  kvmc::FileOut err(STDERR_FILENO, kvmc::FileOut::Buffering::LINES);
  const std::size_t count = argc > 1 ? static_cast<std::size_t>(argc - 1) : 0;
  int status = kvmc::EXIT_FAILED;
  try {
    status = kvmc::tool::run_kvmtool(std::span<const char* const>(argv + (argc > 0 ? 1 : 0), count),
                                     out, err);
  } catch (const std::bad_alloc&) {
    out.flush();
    err.flush();
    kvmc::write_all(STDERR_FILENO, "kvmtool: out of memory\n");
    return kvmc::EXIT_FAILED;
  }
  // Output that never arrived is a failure, never a success.
  if (!out.flush()) {
    err << "kvmtool: cannot write the standard output: " << std::strerror(out.error()) << "\n";
    if (status == kvmc::EXIT_OK) status = kvmc::EXIT_FAILED;
  }
  return status;
}

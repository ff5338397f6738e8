// kvmtool: checks MML sources and shows what a song file holds.
#include <cstddef>
#include <iostream>
#include <new>
#include <span>

#include "kvmtool/kvmtool.hpp"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::size_t count = argc > 1 ? static_cast<std::size_t>(argc - 1) : 0;
  try {
    return kvmc::tool::run_kvmtool(std::span<const char* const>(argv + (argc > 0 ? 1 : 0), count),
                                   std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    std::cerr << "kvmtool: out of memory\n";
    return kvmc::EXIT_FAILED;
  }
}

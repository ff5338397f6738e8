// kvmc: compiles an MML source into a song file for 'Kestrova'.
#include <cstddef>
#include <span>

#include "driver/driver.hpp"

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? static_cast<std::size_t>(argc - 1) : 0;
  return kvmc::run_kvmc(std::span<const char* const>(argv + (argc > 0 ? 1 : 0), count));
}

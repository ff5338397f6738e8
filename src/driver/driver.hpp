// kvmc's whole run, from the command line to the exit status.
#pragma once

#include <span>

namespace kvmc {

// Runs kvmc over `arguments` (behind the program name) and returns the exit
// status: 0 after a silent success, 1 after the one message of a failure.
int run_kvmc(std::span<const char* const> arguments);

}  // namespace kvmc

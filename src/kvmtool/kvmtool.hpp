// kvmtool's whole run: the subcommand table, options, and the exit status.
#pragma once

#include <span>

#include "support/process.hpp"
#include "support/text_out.hpp"

namespace kvmc::tool {

inline constexpr int EXIT_USAGE = 2;  // an unknown subcommand or option

// Runs kvmtool over `arguments` (behind the program name), printing to `out`
// and `err`; returns the exit status.
int run_kvmtool(std::span<const char* const> arguments, TextOut& out, TextOut& err);

}  // namespace kvmc::tool

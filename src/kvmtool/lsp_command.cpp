// kvmtool lsp: the language server over standard input and output.
#include <iostream>

#include "kvmtool/commands.hpp"
#include "lsp/server.hpp"

namespace kvmc::tool {

int run_lsp(std::ostream& out) {
  // Standard input as bytes: on POSIX systems there is no text mode to leave.
  return lsp::serve(*std::cin.rdbuf(), out);
}

}  // namespace kvmc::tool

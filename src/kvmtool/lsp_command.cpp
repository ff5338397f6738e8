// kvmtool lsp: the language server over standard input and output.
#include <csignal>
#include <iostream>

#include "kvmtool/commands.hpp"
#include "lsp/server.hpp"

namespace kvmc::tool {

int run_lsp(std::ostream& out) {
  // An editor that closes its end of the pipe ends the session: the write
  // fails and the server ends with status 1, not killed by SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  // Standard input as bytes: on POSIX systems there is no text mode to leave.
  return lsp::serve(*std::cin.rdbuf(), out);
}

}  // namespace kvmc::tool

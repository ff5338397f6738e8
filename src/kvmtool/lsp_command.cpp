// kvmtool lsp: the language server over standard input and output.
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <streambuf>

#include "kvmtool/commands.hpp"
#include "lsp/server.hpp"

namespace kvmc::tool {

namespace {

// Standard input as bytes, read as they come: a message is answered as soon
// as its last byte arrives, never held for a buffer to fill. On POSIX systems
// there is no text mode to leave. Whether more has come already is asked of
// the pipe without waiting, so the server takes a burst of changes whole.
class InputBuffer final : public std::streambuf {
 protected:
  std::streamsize showmanyc() override {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    while (::poll(&input, 1, 0) < 0) {
      if (errno != EINTR) return 0;
    }
    // Bytes, or the end of the input: either is read at once.
    return (input.revents & (POLLIN | POLLHUP)) != 0 ? 1 : 0;
  }

  int_type underflow() override {
    for (;;) {
      const ssize_t got = ::read(STDIN_FILENO, bytes_.data(), bytes_.size());
      if (got > 0) {
        setg(bytes_.data(), bytes_.data(), bytes_.data() + got);
        return traits_type::to_int_type(bytes_[0]);
      }
      if (got == 0 || errno != EINTR) return traits_type::eof();
    }
  }

 private:
  std::array<char, std::size_t{64} * 1024> bytes_{};
};

}  // namespace

int run_lsp(TextOut& out) {
  // An editor that closes its end of the pipe ends the session: the write
  // fails and the server ends with status 1, not killed by SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  InputBuffer in;
  return lsp::serve(in, out);
}

}  // namespace kvmc::tool

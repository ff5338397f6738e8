// The one way the library fails: a fixed message, optionally with the place in
// the source where it arose, thrown as FatalError and caught only by a program.
// Running out of memory is not wrapped: std::bad_alloc reaches the same catch.
#pragma once

#include <exception>

#include "support/messages.hpp"
#include "support/position.hpp"

namespace kvmc {

class FatalError : public std::exception {
 public:
  FatalError(Message id, SourcePosition where) noexcept : id_(id), where_(where) {}

  const char* what() const noexcept override { return text_of(id_).data(); }
  Message id() const noexcept { return id_; }
  std::string_view message() const noexcept { return text_of(id_); }
  SourcePosition where() const noexcept { return where_; }

 private:
  Message id_;
  SourcePosition where_;
};

// Ends the compilation with one of the fixed messages. Never returns.
[[noreturn]] void fatal(Message id, SourcePosition where = {});

}  // namespace kvmc

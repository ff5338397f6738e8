// The one way the compiler fails: a fixed message, optionally with the place in
// the source where it arose, thrown as FatalError and caught only at the top.
#pragma once

#include <cstddef>
#include <exception>
#include <new>
#include <string_view>
#include <utility>

#include "driver/messages.hpp"

namespace kvmc {

// Where in the source an error arose; line 0 means "not tied to a source line".
struct SourcePosition {
  std::size_t line = 0;    // physical line, counted from 1
  std::size_t column = 0;  // byte column of the offending token, counted from 1
};

class FatalError : public std::exception {
 public:
  // `message` must outlive the error: it is always one of kvmc::message's constants.
  FatalError(std::string_view message, SourcePosition where) noexcept
      : message_(message), where_(where) {}

  const char* what() const noexcept override { return message_.data(); }
  std::string_view message() const noexcept { return message_; }
  SourcePosition where() const noexcept { return where_; }

 private:
  std::string_view message_;
  SourcePosition where_;
};

// Ends the compilation with one of the fixed messages. Never returns.
[[noreturn]] void fatal(std::string_view message, SourcePosition where = {});

// Runs an allocating step; running out of memory ends the compilation with
// "@@@Memory not enough\n" instead of escaping as std::bad_alloc.
template <class Allocate>
decltype(auto) alloc_or_die(Allocate&& allocate) {
  try {
    return std::forward<Allocate>(allocate)();
  } catch (const std::bad_alloc&) {
    fatal(message::MEMORY_NOT_ENOUGH);
  }
}

}  // namespace kvmc

// A place in an MML source, as errors and diagnostics name it.
#pragma once

#include <cstddef>

namespace kvmc {

// Line 0 means "not tied to a source line".
struct SourcePosition {
  std::size_t line = 0;    // physical line, counted from 1
  std::size_t column = 0;  // byte column, counted from 1

  bool operator==(const SourcePosition&) const = default;
};

}  // namespace kvmc

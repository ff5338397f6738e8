// For tests, fuzzers and benchmarks only: a line made from text in hand,
// without the reader.
#pragma once

#include <string>

#include "source/source_line.hpp"

namespace kvmc {

// A line over the whole of `text`, as line 1. A std::string ends in a NUL.
inline SourceLine line_over(const std::string& text) {
  SourceLine line;
  line.text_start = text.c_str();
  line.text_end = text.c_str() + text.size() + 1;
  line.cursor = line.text_start;
  line.number = 1;
  return line;
}

}  // namespace kvmc

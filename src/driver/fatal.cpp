// Raising the compiler's one kind of failure.
#include "driver/fatal.hpp"

namespace kvmc {

void fatal(std::string_view message, SourcePosition where) {
  throw FatalError(message, where);
}

}  // namespace kvmc

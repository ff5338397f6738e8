// Raising the library's one kind of failure.
#include "support/error.hpp"

namespace kvmc {

void fatal(Message id, SourcePosition where) {
  throw FatalError(id, where);
}

}  // namespace kvmc

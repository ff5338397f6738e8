// The channel code generator: compiles channel lines into event code and
// closes every channel at the end of the source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "mml/observer.hpp"
#include "source/song_model.hpp"
#include "source/source_line.hpp"
#include "support/error.hpp"

namespace kvmc {

// Where the token being compiled begins, for error messages. The position
// itself is worked out only when an error needs it.
struct TokenPlace {
  const SourceLine* line = nullptr;  // none: the place is `otherwise` (the closing end marker)
  const char* before = nullptr;      // the cursor before the token: blanks, then the token
  SourcePosition otherwise;

  const char* start() const;  // the token's first character
  SourcePosition position() const;
};

// Compiles the text from line.cursor to the end of the line or the first ";"
// and appends its events to `channel`. Errors end the run through fatal.
void compile_channel_line(ChannelCode& channel, SourceLine& line);

// The same for the line of channel `number`, telling `observer` of every
// token compiled; the bytes and errors are exactly those of
// compile_channel_line, but an error is given back, not thrown: the line
// ends at the token that fails.
[[nodiscard]] std::optional<FatalError> compile_channel_line_observed(ChannelCode& channel,
                                                                      std::size_t number,
                                                                      SourceLine& line,
                                                                      CompileObserver& observer);

// Appends the end marker to each channel of the score that occurred, channel 0 first.
void finish_channels(Score& score, CompileObserver* observer = nullptr);

}  // namespace kvmc

// For tests and fuzzers only: the generator without its fast pass, the
// reference the fast pass is checked against.
#pragma once

#include "source/song_model.hpp"
#include "source/source_line.hpp"

namespace kvmc {

// compile_channel_line token by token, without the fast pass over tokens
// that compile to nothing.
void compile_channel_line_token_by_token(ChannelCode& channel, SourceLine& line);

}  // namespace kvmc

// Reading a whole song file back into the layout the writer writes from: the
// records through their decoders, every item and channel code as a view of
// the file's bytes. Safe on any bytes.
#pragma once

#include <cstdint>
#include <span>

#include "songfile/format.hpp"
#include "songfile/layout.hpp"

namespace kvmc {

// The file's header, title and present tables, as views of `file`, which
// must outlive the result. A problem only where the pieces cannot be found:
// the file ends inside a record, a table runs past the file, an item or a
// channel code lies out of order or outside its table or item. Everything
// else the song file check looks at, from the layout this gives.
//
// The file keeps no item lengths and no code lengths, so where a piece ends
// follows from where the next begins:
// - an item runs to the next item of its table, the last to the table's end,
//   less the fill bytes at its end: a W, A or P item whose data end in the
//   fill byte cannot be told from a shorter one (the compiler writes only
//   empty items);
// - a present channel's code runs to the next present channel's code, the
//   last one's to the end of its item as above. A channel's code ends in the
//   end marker, which is not the fill byte, so in a well-made file this ends
//   the last code exactly behind its end marker. The player reads a channel
//   only to its first end marker, but the compiler also writes that byte
//   inside a channel's code (an operand's high byte, a Q or V out of range,
//   a wrapped note code), so the first one cannot mark where a code ends.
Decoded<SongLayout> decode_song_file(std::span<const std::uint8_t> file);

}  // namespace kvmc

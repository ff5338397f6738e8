// How the preview plays a song, in the words kvmtool's help shows: the song
// file holds events and ticks, nothing about sound, so these are the
// preview's own conventions (the performance and its renderers follow them).
#pragma once

#include <string_view>

namespace kvmc::preview {

inline constexpr std::string_view CONVENTIONS =
    "How midi, wav and roll play a song:\n"
    "  - 192 ticks to a whole note, 48 to a quarter. T n: n quarter notes per minute\n"
    "    for every channel from its tick on; 120 before the first T; T0 and below\n"
    "    leave the tempo as it was. A MIDI file holds no tempo below T4: slower ones\n"
    "    play there at about T3.58.\n"
    "  - A note sounds as MIDI key code + 24: o4 c is middle C (60), o4 a is 440 Hz.\n"
    "    Rests and W sound nothing. An event without a length lasts the channel's\n"
    "    default length, 48 ticks before its first L.\n"
    "  - V n: loudness n/20, MIDI velocity 127 n/20; V20 before the first V.\n"
    "    Q n (1 to 8): a note sounds for n/8 of its length; Q8 before the first Q.\n"
    "    S and \\ change nothing.\n"
    "  - Each channel stops at its end; the song lasts until the longest one ends.\n";

}  // namespace kvmc::preview

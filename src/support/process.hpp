// What every program of the family shares with the system: its exit statuses
// and the mode a file it creates is given.
#pragma once

#include <sys/types.h>

namespace kvmc {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;  // the one message said why

inline constexpr mode_t NEW_FILE_MODE = 0666;  // narrowed by the user's umask

}  // namespace kvmc

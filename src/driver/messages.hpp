// Every message the compiler prints on failure, each whole and in one place.
// They are printed unchanged, so each ends in its own newline.
#pragma once

#include <array>
#include <string_view>

namespace kvmc::message {

// Driver: files and memory.
inline constexpr std::string_view CANT_OPEN_MML = "Can't open MML file\n";
inline constexpr std::string_view CANT_READ_MML = "Can't read MML file\n";
inline constexpr std::string_view CANT_OPEN_OUT = "Can't open out-file\n";
inline constexpr std::string_view MEMORY_NOT_ENOUGH = "@@@Memory not enough\n";
inline constexpr std::string_view FILE_WRITE_ERROR = "@@@File write error\n";

// Source: a W, A or P table holds at most 255 entries.
inline constexpr std::string_view TOO_MANY_DEFINITIONS = "Too many definitions\n";

// Channel lines.
inline constexpr std::string_view INVALID_MML = "Invalid MML\n";
inline constexpr std::string_view LENGTH_ZERO = "Can't use length 0\n";
inline constexpr std::string_view INVALID_L = "Invalid parameter(Ln)\n";
inline constexpr std::string_view INVALID_O = "Invalid parameter(On)\n";
inline constexpr std::string_view TOO_LOW_OCTAVE = "Too low octave\n";
inline constexpr std::string_view TOO_HIGH_OCTAVE = "Too high octave\n";
inline constexpr std::string_view NOT_SUPPORTED = "Not supported yet!\n";
inline constexpr std::string_view UNKNOWN_STATUS = "Internal error (Unknown status)\n";
inline constexpr std::string_view CODE_TOO_LONG = "Channel code too long\n";

// All of the above, for callers that must tell a fixed message from anything else.
inline constexpr std::array ALL = {
    CANT_OPEN_MML,        CANT_READ_MML,   CANT_OPEN_OUT, MEMORY_NOT_ENOUGH, FILE_WRITE_ERROR,
    TOO_MANY_DEFINITIONS, INVALID_MML,     LENGTH_ZERO,   INVALID_L,         INVALID_O,
    TOO_LOW_OCTAVE,       TOO_HIGH_OCTAVE, NOT_SUPPORTED, UNKNOWN_STATUS,    CODE_TOO_LONG,
};

}  // namespace kvmc::message

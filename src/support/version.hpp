// The version, from the build's project(VERSION): 0.3 prints as "ver0.03".
#pragma once

namespace kvmc {

inline constexpr int VERSION_MAJOR = KVMC_VERSION_MAJOR;
inline constexpr int VERSION_MINOR = KVMC_VERSION_MINOR;

}  // namespace kvmc

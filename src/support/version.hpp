// The version, from the build's project(VERSION): 0.3 is shown as "0.03",
// the minor number in two hexadecimal digits, as the banner has always had it.
#pragma once

#include <array>
#include <cstdio>
#include <string>

namespace kvmc {

inline constexpr int VERSION_MAJOR = KVMC_VERSION_MAJOR;
inline constexpr int VERSION_MINOR = KVMC_VERSION_MINOR;

// "0.03".
inline std::string version_text() {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "%x.%02x", static_cast<unsigned>(VERSION_MAJOR),
                static_cast<unsigned>(VERSION_MINOR));
  return text.data();
}

}  // namespace kvmc

// The program's versions: the application's own, and the version of the tunnel core that it
// announces to servers.
#pragma once

#include <string_view>

namespace vex {

inline constexpr std::string_view kAppVersion = "0.26.41";
inline constexpr std::string_view kCoreVersion = "0.26.0";

}  // namespace vex

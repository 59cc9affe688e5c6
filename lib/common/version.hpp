// The program's versions: the application's own, the version of the tunnel core that it
// announces to servers, and the commit the build came from.
#pragma once

#include <string>
#include <string_view>

namespace vex {

inline constexpr std::string_view kAppVersion = "0.26.41";
inline constexpr std::string_view kCoreVersion = "0.26.0";

// `git describe` of the source tree at configure time, or "unknown" outside a git checkout.
std::string_view buildCommit();

// The line every program prints for --version, e.g.
// "vxc 0.26.41 (core 0.26.0, commit 28df9e8a1b2c)".
std::string versionText(std::string_view program);

}  // namespace vex

// The operating system's per-user configuration directory.
#pragma once

#include <filesystem>
#include <optional>

namespace vex::platform {

// Linux: $XDG_CONFIG_HOME, else $HOME/.config. Windows: the roaming application-data folder.
// Nothing when it cannot be determined.
std::optional<std::filesystem::path> userConfigDir();

}  // namespace vex::platform

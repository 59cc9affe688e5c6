// The per-user configuration directory on Linux and other XDG systems.
#include "app/platform/user_config_dir.hpp"

#include <cstdlib>

namespace vex::platform {

std::optional<std::filesystem::path> userConfigDir() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    std::filesystem::path dir(xdg);
    // A relative setting is invalid by the XDG rules and would depend on the working folder.
    if (dir.is_absolute()) return dir;
    return std::nullopt;
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / ".config";
  }
  return std::nullopt;
}

}  // namespace vex::platform

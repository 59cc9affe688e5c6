// The per-user configuration directory on Windows: the roaming application-data folder.
#include "app/platform/user_config_dir.hpp"

#include <cstdlib>

namespace vex::platform {

std::optional<std::filesystem::path> userConfigDir() {
  if (const wchar_t* appData = _wgetenv(L"APPDATA"); appData && *appData) {
    return std::filesystem::path(appData);
  }
  return std::nullopt;
}

}  // namespace vex::platform

// GuiSettings: the application's settings as the data file stores them.
#pragma once

#include <string>

namespace vex {

struct GuiSettings {
  bool StartupEnabled = false;
  bool RememberClientState = false;
  std::string LogDir;
  std::string ThemeMode;  // "auto", "light" or "dark"
  std::string Language;   // "" follows the system, "zh" or "en"
};

}  // namespace vex

// Changing the process environment from tests in the same words on every system: the time
// zone of the local-time texts and the per-user configuration directory.
#pragma once

#include <filesystem>
#include <string>

namespace vex::test {

// Makes `tz`, a zone in the POSIX form both C libraries read ("UTC0", "CST-8", "IST-5:30"),
// the process's local time zone; an empty text returns to the system's zone.
void useTimeZone(const std::string& tz);

// Makes `home` the folder that platform::userConfigDir() reports (XDG_CONFIG_HOME on Linux,
// APPDATA on Windows); an empty path removes the setting.
void useConfigHome(const std::filesystem::path& home);

}  // namespace vex::test

// Where the log files live.
#pragma once

#include <filesystem>

namespace vex {

// The data file's "logDir" setting when the file loads and the setting is not empty,
// otherwise the configuration folder joined with "logs"; created with its parents, private to
// the user (mode 0700). Read afresh on every call, so a changed setting applies to the next
// file opened.
std::filesystem::path logsFolder();

// Makes `folder` the logs folder for the rest of the process, whatever the setting says (the
// headless client's --log-dir); an empty path restores the setting.
void overrideLogsFolder(std::filesystem::path folder);

}  // namespace vex

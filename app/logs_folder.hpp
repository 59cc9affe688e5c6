// Where the log files live.
#pragma once

#include <filesystem>

namespace vex {

// The data file's "logDir" setting when the file loads and the setting is not empty,
// otherwise the configuration folder joined with "logs"; created with its parents. Read
// afresh on every call, so a changed setting applies to the next file opened.
std::filesystem::path logsFolder();

}  // namespace vex

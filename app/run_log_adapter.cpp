// The facility adapter that feeds the run log.
#include "app/run_log_adapter.hpp"

#include "app/connection_log.hpp"
#include "app/run_log.hpp"

namespace vex {
// Feeds messages of the log facility into the run log, translating the numeric level into an entry
// type. Lower numbers are more severe, so Error and everything below it, negative values included,
// becomes an error.
std::string_view entryTypeForLevel(int level) {
  if (level <= static_cast<int>(logs::Level::Error)) return kLogError;
  if (level == static_cast<int>(logs::Level::Warning)) return kLogWarning;
  return kLogInfo;
}

void runLogAdapter::WriteMsg(std::chrono::system_clock::time_point when, std::string_view message,
                             int level) {
  appendRunEntry(entryTypeForLevel(level), when, message);
}

}  // namespace vex

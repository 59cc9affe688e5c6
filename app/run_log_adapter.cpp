// The facility adapter that feeds the run log, and its registration.
#include "app/run_log_adapter.hpp"

#include "app/connection_log.hpp"
#include "app/run_log.hpp"

namespace vex {
namespace {

// Registered once as the program loads, so initAppLogger can attach it by name however often
// it runs.
[[maybe_unused]] const bool kRegistered = [] {
  logs::Register(std::string(kRunLogAdapterName), [] { return std::make_unique<runLogAdapter>(); });
  return true;
}();

}  // namespace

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

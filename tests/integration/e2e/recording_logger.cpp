// The recording Logger.
#include "integration/e2e/recording_logger.hpp"

#include <algorithm>

namespace vex::e2e {

// Renders each log call to text straight away and appends it, with its level name, to one list
// behind a mutex. Calls can therefore come from session tasks while a test thread reads. Each
// append wakes the waiting tests, which recount their matches, and readers get a count or a copy.
void RecordingLogger::Error(std::string_view format, std::span<const FormatArg> args) {
  add("error", format, args);
}
void RecordingLogger::Info(std::string_view format, std::span<const FormatArg> args) {
  add("info", format, args);
}
void RecordingLogger::Trace(std::string_view format, std::span<const FormatArg> args) {
  add("trace", format, args);
}
void RecordingLogger::Warn(std::string_view format, std::span<const FormatArg> args) {
  add("warn", format, args);
}

void RecordingLogger::add(std::string level, std::string_view format,
                          std::span<const FormatArg> args) {
  {
    std::lock_guard lock(mu_);
    lines_.push_back({std::move(level), FormatV(format, args)});
  }
  // Notified after the lock is released, so a woken waiter can take mu_ at once.
  added_.notify_all();
}

// The caller must hold mu_. An empty fragment matches every line of the level.
std::size_t RecordingLogger::countLocked(std::string_view level, std::string_view fragment) const {
  return static_cast<std::size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const auto& l) {
    return l.level == level && l.text.find(fragment) != std::string::npos;
  }));
}

std::size_t RecordingLogger::count(std::string_view level, std::string_view fragment) const {
  std::lock_guard lock(mu_);
  return countLocked(level, fragment);
}

// Lines logged before the call count too, because the condition is tested before the first sleep.
bool RecordingLogger::waitFor(std::string_view level, std::string_view fragment,
                              std::chrono::milliseconds limit, std::size_t times) const {
  std::unique_lock lock(mu_);
  return added_.wait_for(lock, limit, [&] { return countLocked(level, fragment) >= times; });
}

std::vector<LoggedLine> RecordingLogger::lines() const {
  std::lock_guard lock(mu_);
  return lines_;
}

std::string RecordingLogger::dump() const {
  std::string out;
  for (const auto& line : lines()) out += "[" + line.level + "] " + line.text + "\n";
  return out;
}

}  // namespace vex::e2e

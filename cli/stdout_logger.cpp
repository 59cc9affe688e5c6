// Run-log lines: local time in the slash form, a blank, the message.
#include "cli/stdout_logger.hpp"

#include "app/log_text.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace vex {
namespace {

// Turns log calls into timestamped lines on standard output. Each level method hands its letter
// tag to write, which adds the profile tag and the formatted message; Line then puts the local
// time in front and prints. Text is built outside the mutex, which covers only the output.
std::string slashTimestamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
  return text;
}

}  // namespace

StdoutLogger::StdoutLogger(std::string clientId) : tag_(profileTag(clientId)) {}

void StdoutLogger::Error(std::string_view format, std::span<const FormatArg> args) {
  write("[E]", format, args);
}
void StdoutLogger::Info(std::string_view format, std::span<const FormatArg> args) {
  write("[I]", format, args);
}
void StdoutLogger::Trace(std::string_view format, std::span<const FormatArg> args) {
  write("[D]", format, args);
}
void StdoutLogger::Warn(std::string_view format, std::span<const FormatArg> args) {
  write("[W]", format, args);
}

void StdoutLogger::write(std::string_view levelTag, std::string_view format,
                         std::span<const FormatArg> args) {
  Line(std::string(levelTag) + " [" + tag_ + "] " + formatLogMessage(format, args));
}

void StdoutLogger::Line(std::string_view message) {
  // The time is taken before the lock, so lines from competing threads can appear slightly out of
  // time order.
  const std::string line = slashTimestamp() + " " + std::string(message) + "\n";
  std::lock_guard lock(mu_);
  std::fwrite(line.data(), 1, line.size(), stdout);
  // Standard output to a pipe or file is normally block-buffered; flushing shows each line at
  // once.
  std::fflush(stdout);
}

}  // namespace vex

// A session Logger for tests: keeps every line rendered with its level, and lets a test wait
// for a line to appear.
#pragma once

#include "client/logger.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace vex::e2e {

struct LoggedLine {
  std::string level;  // "error", "info", "trace" or "warn"
  std::string text;   // the format text with its arguments filled in
};

class RecordingLogger final : public Logger {
 public:
  void Error(std::string_view format, std::span<const FormatArg> args) override;
  void Info(std::string_view format, std::span<const FormatArg> args) override;
  void Trace(std::string_view format, std::span<const FormatArg> args) override;
  void Warn(std::string_view format, std::span<const FormatArg> args) override;

  // Lines of `level` whose text contains `fragment`.
  std::size_t count(std::string_view level, std::string_view fragment) const;
  // Waits until count(level, fragment) reaches `times`, or the limit passes.
  bool waitFor(std::string_view level, std::string_view fragment, std::chrono::milliseconds limit,
               std::size_t times = 1) const;
  std::vector<LoggedLine> lines() const;
  // Every line, one per row, for failure output.
  std::string dump() const;

 private:
  void add(std::string level, std::string_view format, std::span<const FormatArg> args);
  std::size_t countLocked(std::string_view level, std::string_view fragment) const;

  mutable std::mutex mu_;
  mutable std::condition_variable added_;
  std::vector<LoggedLine> lines_;
};

}  // namespace vex::e2e

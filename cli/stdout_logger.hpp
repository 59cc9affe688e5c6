// The headless client's session logger: run-log lines on standard output, each tagged with
// the profile tag so that the verify key never appears.
#pragma once

#include "client/logger.hpp"

#include <mutex>
#include <string>

namespace vex {

class StdoutLogger final : public Logger {
 public:
  explicit StdoutLogger(std::string clientId);

  void Error(std::string_view format, std::span<const FormatArg> args) override;
  void Info(std::string_view format, std::span<const FormatArg> args) override;
  void Trace(std::string_view format, std::span<const FormatArg> args) override;
  void Warn(std::string_view format, std::span<const FormatArg> args) override;

  // A line of the client itself, not of a session.
  void Line(std::string_view message);

 private:
  void write(std::string_view levelTag, std::string_view format, std::span<const FormatArg> args);

  const std::string tag_;
  std::mutex mu_;  // one line at a time
};

}  // namespace vex

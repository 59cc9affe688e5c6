// The interface through which a tunnel client session logs, and the session's own log
// operations, which fall back to the process-wide facility when the session has no logger.
#pragma once

#include "common/format.hpp"
#include "common/logs.hpp"

#include <memory>
#include <span>
#include <string_view>

namespace vex {

// How the format text and its arguments are rendered is the logger's business.
class Logger {
 public:
  virtual ~Logger() = default;
  virtual void Error(std::string_view format, std::span<const FormatArg> args) = 0;
  virtual void Info(std::string_view format, std::span<const FormatArg> args) = 0;
  virtual void Trace(std::string_view format, std::span<const FormatArg> args) = 0;
  virtual void Warn(std::string_view format, std::span<const FormatArg> args) = 0;
};

using LoggerPtr = std::shared_ptr<Logger>;

// A session's log operations: to its Logger when it has one, otherwise to the leveled
// facility at the same level (trace being the facility's most detailed level).
class SessionLog {
 public:
  explicit SessionLog(LoggerPtr logger) : logger_(std::move(logger)) {}

  template <class... Args>
  void logError(logs::LocatedFormat format, const Args&... args) const {
    emit(&Logger::Error, logs::Level::Error, format, MakeFormatArgs(args...));
  }
  template <class... Args>
  void logInfo(logs::LocatedFormat format, const Args&... args) const {
    emit(&Logger::Info, logs::Level::Informational, format, MakeFormatArgs(args...));
  }
  template <class... Args>
  void logTrace(logs::LocatedFormat format, const Args&... args) const {
    emit(&Logger::Trace, logs::Level::Debug, format, MakeFormatArgs(args...));
  }
  template <class... Args>
  void logWarn(logs::LocatedFormat format, const Args&... args) const {
    emit(&Logger::Warn, logs::Level::Warning, format, MakeFormatArgs(args...));
  }

 private:
  using Operation = void (Logger::*)(std::string_view, std::span<const FormatArg>);
  void emit(Operation operation, logs::Level level, const logs::LocatedFormat& format,
            std::span<const FormatArg> args) const {
    if (logger_) {
      ((*logger_).*operation)(format.text, args);
    } else {
      logs::LogV(level, format, args);
    }
  }

  LoggerPtr logger_;
};

}  // namespace vex

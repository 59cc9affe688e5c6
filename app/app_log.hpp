// The app log: structured JSON records of the application's own events, one per line in
// "vxc-gui.log" and then on standard error:
//   {"time":"2025-03-07T09:05:02.123+08:00","level":"INFO","msg":"...","id":"1a2b3c4d"}
// Attributes follow "msg" in the order given. Records that concern a profile carry its tag
// ("id"), never its verify key.
#pragma once

#include "app/rotating_file_writer.hpp"
#include "common/error.hpp"

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace vex {

enum class AppLevel { Debug, Info, Warn, Error };

template <class T>
concept NonFlagNumber = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

// One attribute of a record: a text, a flag (true/false) or an error (its message text).
class LogAttr {
 public:
  LogAttr(std::string key, std::string_view text)
      : key_(std::move(key)), value_(std::string(text)) {}
  LogAttr(std::string key, const char* text) : LogAttr(std::move(key), std::string_view(text)) {}
  LogAttr(std::string key, bool flag) : key_(std::move(key)), value_(flag) {}
  LogAttr(std::string key, const vex::Error& err) : key_(std::move(key)), value_(err.message()) {}
  // Numbers have no record form here; refused rather than silently turned into flags.
  template <NonFlagNumber Number>
  LogAttr(std::string key, Number number) = delete;

  // Appends ,"key":value to a record.
  void appendTo(std::string& record) const;

 private:
  std::string key_;
  std::variant<std::string, bool> value_;
};

// The record's text, line feed included.
std::string encodeAppRecord(std::chrono::system_clock::time_point when, AppLevel level,
                            std::string_view msg, std::span<const LogAttr> attrs);

class AppLogger {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  explicit AppLogger(Clock clock = [] { return std::chrono::system_clock::now(); })
      : clock_(std::move(clock)) {}

  // Where records go before standard error; null for standard error alone.
  void setFile(std::unique_ptr<rotatingFileWriter> file);

  void Debug(std::string_view msg, std::initializer_list<LogAttr> attrs = {}) {
    write(AppLevel::Debug, msg, attrs);
  }
  void Info(std::string_view msg, std::initializer_list<LogAttr> attrs = {}) {
    write(AppLevel::Info, msg, attrs);
  }
  void Warn(std::string_view msg, std::initializer_list<LogAttr> attrs = {}) {
    write(AppLevel::Warn, msg, attrs);
  }
  void Error(std::string_view msg, std::initializer_list<LogAttr> attrs = {}) {
    write(AppLevel::Error, msg, attrs);
  }
  // For callers that build the attributes at run time.
  void write(AppLevel level, std::string_view msg, std::span<const LogAttr> attrs);

 private:
  const Clock clock_;
  // Keeps each record's file write and standard-error write together, so both outlets show
  // records in the same order. Taken before the writer's own lock, never after any other.
  std::mutex mu_;
  std::unique_ptr<rotatingFileWriter> file_;  // guarded by mu_
};

// The process-wide app log; standard error alone until initAppLogger gives it its file.
AppLogger& appLog();

}  // namespace vex

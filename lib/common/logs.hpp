// The process-wide leveled log facility. Each message is formatted with Go's verbs, tagged
// with its level and its call site ("[E] [bridge.cpp:57]  EOF") and handed to every attached
// output. A console output (standard error) is attached from the start, so that a tool that
// sets up no outputs of its own still shows its messages.
//
// Any thread may log at any time, also while another attaches or removes outputs, and also
// late during process exit: the facility is never destroyed.
#pragma once

#include "common/error.hpp"
#include "common/format.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace vex::logs {

// Severities, most severe first; a message passes when its level is at most the threshold.
enum class Level : int {
  Emergency = 0,
  Alert = 1,
  Critical = 2,
  Error = 3,
  Warning = 4,
  Notice = 5,
  Informational = 6,
  Debug = 7,
};

// An output of the facility. The facility calls every method under its lock, so an adapter
// sees one call at a time and needs no locking of its own; for the same reason an adapter
// (and its factory) must never log through the facility: that would deadlock.
class Adapter {
 public:
  virtual ~Adapter();

  // Applies the adapter's settings, in whatever text form the adapter defines.
  virtual vex::Error Init(std::string_view config) = 0;
  // `message` is the finished line without a line feed; `level` is the Level's number.
  virtual void WriteMsg(std::chrono::system_clock::time_point when, std::string_view message,
                        int level) = 0;
  virtual void Flush() = 0;
  // Releases what the adapter holds (writing out anything buffered) before it is dropped.
  virtual void Destroy() = 0;
};

using AdapterFactory = std::function<std::unique_ptr<Adapter>()>;

// Makes `factory` available to SetLogger under `name`. Registering a name twice or an empty
// factory is a programming error and throws std::logic_error. "console" is registered from
// the start.
void Register(std::string name, AdapterFactory factory);

// Makes an adapter with the factory registered as `name`, initialises it with `config` and
// attaches it as an output. Fails, attaching nothing, when the name is unknown, an output of
// that name is already attached, or Init fails (with Init's error).
vex::Error SetLogger(std::string_view name, std::string_view config = {});

// Destroys and detaches the output attached as `name`; fails when there is none.
vex::Error DelLogger(std::string_view name);

// Destroys and detaches every output, the console too.
void Reset();

// Flushes every output.
void Flush();

// Messages whose level number is above `threshold` are dropped. The default is 7 (Debug):
// everything passes.
void SetLevel(int threshold);

// Whether messages carry their call site. On by default.
void EnableFuncCallDepth(bool enabled);

// The call depth of a stack-walking logger. The call site here always comes from
// SourceLocation and is the direct caller of the logging function, whatever the
// depth; the setting is kept, and can be read back, for callers that configure it.
void SetLogFuncCallDepth(int depth);
int LogFuncCallDepth();

// The place of a call. libstdc++ builds std::source_location on a compiler builtin that
// clang gained only in release 15; with older compilers the same fields come from the
// builtins that every supported compiler has.
#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
class SourceLocation {
 public:
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          std::uint_least32_t line = __builtin_LINE()) noexcept {
    SourceLocation where;
    where.file_ = file;
    where.line_ = line;
    return where;
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr std::uint_least32_t line() const noexcept { return line_; }

 private:
  const char* file_ = "";
  std::uint_least32_t line_ = 0;
};
#endif

// A format text together with the place of the call that passed it. It is built implicitly
// from the text at the call site, which is what makes the defaulted SourceLocation name
// the caller's file and line rather than a line in this header.
struct LocatedFormat {
  template <class Text>
  requires std::is_convertible_v<const Text&, std::string_view> LocatedFormat(
      const Text& format,  // NOLINT(google-explicit-constructor)
      SourceLocation where = SourceLocation::current())
      : text(format), where(where) {}

  std::string_view text;
  SourceLocation where;
};

// Formats and writes one message unless `level` is above the threshold.
void LogV(Level level, const LocatedFormat& format, std::span<const FormatArg> args);

template <class... Args>
void Log(Level level, const LocatedFormat& format, const Args&... args) {
  LogV(level, format, MakeFormatArgs(args...));
}

template <class... Args>
void Emergency(LocatedFormat format, const Args&... args) {
  Log(Level::Emergency, format, args...);
}
template <class... Args>
void Alert(LocatedFormat format, const Args&... args) {
  Log(Level::Alert, format, args...);
}
template <class... Args>
void Critical(LocatedFormat format, const Args&... args) {
  Log(Level::Critical, format, args...);
}
template <class... Args>
void Error(LocatedFormat format, const Args&... args) {
  Log(Level::Error, format, args...);
}
template <class... Args>
void Warn(LocatedFormat format, const Args&... args) {
  Log(Level::Warning, format, args...);
}
template <class... Args>
void Notice(LocatedFormat format, const Args&... args) {
  Log(Level::Notice, format, args...);
}
template <class... Args>
void Info(LocatedFormat format, const Args&... args) {
  Log(Level::Informational, format, args...);
}
template <class... Args>
void Debug(LocatedFormat format, const Args&... args) {
  Log(Level::Debug, format, args...);
}
// The most detailed messages; they share Debug's level and tag.
template <class... Args>
void Trace(LocatedFormat format, const Args&... args) {
  Log(Level::Debug, format, args...);
}

}  // namespace vex::logs

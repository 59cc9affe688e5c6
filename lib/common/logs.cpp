// The log facility's single instance, its registry of adapter factories, its outputs and the
// built-in console adapter.
#include "common/logs.hpp"

#include "common/local_calendar.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace vex::logs {

// Formats leveled log messages and hands each one to the attached outputs, all through one
// process-wide Facility that the free functions at the end forward to. Factories stay registered
// under a name, and attaching an output looks up its factory, makes an adapter and initialises it
// before it joins the list. A message is checked against the threshold, tagged and formatted
// without the lock, then written to the outputs under it. The same mutex guards the factory map
// and the output list, while the settings are atomics read without it.
Adapter::~Adapter() = default;

namespace {

// Indexed by the numeric value of Level, so the order must match the enum: Level::Error is 3 and
// picks "[E]".
constexpr std::array<std::string_view, 8> kLevelTags = {"[M]", "[A]", "[C]", "[E]",
                                                        "[W]", "[N]", "[I]", "[D]"};

// "2006/01/02 15:04:05.000 ": the local time of a message, to the millisecond.
std::string TimeHeader(std::chrono::system_clock::time_point when) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  const std::tm local = localCalendar(seconds).fields;
  // The remainder within the second: 1234567 ms since the epoch leaves 567, and a remainder of 5
  // prints as ".005".
  const auto millis = duration_cast<milliseconds>(when.time_since_epoch()).count() % 1000;
  char header[96];  // room for any int values, so no truncation
  const int length =
      std::snprintf(header, sizeof header, "%04d/%02d/%02d %02d:%02d:%02d.%03d ",
                    local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                    local.tm_min, local.tm_sec, static_cast<int>(millis));
  return std::string(header, static_cast<std::size_t>(length));
}

// Writes each message as one line on standard error, after its time. It has no settings.
class ConsoleAdapter final : public Adapter {
 public:
  // The type is written vex::Error because the plain name Error in this namespace finds the
  // logging function template.
  vex::Error Init(std::string_view /*config*/) override { return {}; }

  void WriteMsg(std::chrono::system_clock::time_point when, std::string_view message,
                int /*level*/) override {
    std::string line = TimeHeader(when);
    line += message;
    line += '\n';
    // One write per line, so that lines of other writers to stderr do not cut into it.
    std::fwrite(line.data(), 1, line.size(), stderr);
  }

  void Flush() override { std::fflush(stderr); }
  void Destroy() override {}
};

constexpr std::string_view kConsole = "console";

vex::Error UnknownAdapter(std::string_view name) {
  return vex::Error::Message(Format("logs: unknown adaptername %q (forgotten Register?)", name));
}

// The file's name without its directories.
std::string_view BaseName(std::string_view path) {
  // Both separators count, so Windows paths are cut too: in "lib/common/logs.cpp" the last slash
  // is at 10 and the result starts at 11, "logs.cpp". The result is a view into `path`.
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

class Facility {
 public:
  Facility() {
    factories_.emplace(kConsole, [] { return std::make_unique<ConsoleAdapter>(); });
    // The console is attached here without going through Attach, so SetLogger("console") reports a
    // duplicate until that output is detached. Its factory stays registered, so it can be attached
    // again later.
    outputs_.push_back({std::string(kConsole), std::make_unique<ConsoleAdapter>()});
  }

  void Register(std::string name, AdapterFactory factory) {
    // std::invalid_argument derives from std::logic_error, so a handler for the latter catches
    // this and the duplicate name below.
    if (!factory) throw std::invalid_argument("logs: Register given no factory for " + name);
    const std::lock_guard lock(mutex_);
    // Checked explicitly because emplace would silently keep the earlier factory.
    if (factories_.contains(name)) {
      throw std::logic_error(Format("logs: Register called twice for adapter %q", name));
    }
    factories_.emplace(std::move(name), std::move(factory));
  }

  vex::Error Attach(std::string_view name, std::string_view config) {
    const std::lock_guard lock(mutex_);
    if (FindOutput(name) != outputs_.end()) {
      return vex::Error::Message(
          Format("logs: duplicate adaptername %q (you have set this logger before)", name));
    }
    const auto factory = factories_.find(name);
    if (factory == factories_.end()) return UnknownAdapter(name);
    std::unique_ptr<Adapter> adapter = factory->second();
    if (!adapter) return vex::Error::Message(Format("logs: adapter %q was not made", name));
    // An adapter whose Init fails is dropped without a Destroy call and never reaches the list, so
    // Init must leave nothing behind that only Destroy would release.
    if (vex::Error err = adapter->Init(config)) return err;
    outputs_.push_back({std::string(name), std::move(adapter)});
    return {};
  }

  vex::Error Detach(std::string_view name) {
    const std::lock_guard lock(mutex_);
    const auto output = FindOutput(name);
    // A name that is registered but not attached gets this same error.
    if (output == outputs_.end()) return UnknownAdapter(name);
    output->adapter->Destroy();
    outputs_.erase(output);
    return {};
  }

  void DetachAll() {
    const std::lock_guard lock(mutex_);
    // Only the outputs go; the factories remain for later Attach calls. Until then messages are
    // written nowhere.
    for (Output& output : outputs_) output.adapter->Destroy();
    outputs_.clear();
  }

  void FlushAll() {
    const std::lock_guard lock(mutex_);
    for (Output& output : outputs_) output.adapter->Flush();
  }

  void Write(Level level, const LocatedFormat& format, std::span<const FormatArg> args) {
    // A threshold of 4 passes Warning (4) and drops Notice (5); a negative one drops even
    // Emergency (0). Returning here spares dropped messages the formatting and the lock.
    if (static_cast<int>(level) > threshold.load(std::memory_order_relaxed)) return;
    const auto when = std::chrono::system_clock::now();
    const auto index = static_cast<std::size_t>(level);
    assert(index < kLevelTags.size());
    std::string text(kLevelTags[index]);
    text += ' ';
    if (call_site.load(std::memory_order_relaxed)) {
      text += Format("[%s:%d]  ", BaseName(format.where.file_name()), format.where.line());
    }
    text += FormatV(format.text, args);
    // Taken only after formatting, to keep the locked section short. Since the time was read
    // earlier, messages from concurrent threads can reach an output slightly out of time order.
    const std::lock_guard lock(mutex_);
    for (Output& output : outputs_) output.adapter->WriteMsg(when, text, static_cast<int>(level));
  }

  // Settings, which every message reads without taking the lock.
  std::atomic<int> threshold{static_cast<int>(Level::Debug)};
  std::atomic<bool> call_site{true};
  std::atomic<int> call_depth{2};

 private:
  struct Output {
    std::string name;
    std::unique_ptr<Adapter> adapter;
  };

  std::vector<Output>::iterator FindOutput(std::string_view name) {
    return std::find_if(outputs_.begin(), outputs_.end(),
                        [&](const Output& output) { return output.name == name; });
  }

  std::mutex mutex_;
  std::map<std::string, AdapterFactory, std::less<>> factories_;  // guarded by mutex_
  std::vector<Output> outputs_;  // guarded by mutex_; written to in attachment order
};

Facility& TheFacility() {
  // Never destroyed: other threads and static destructors may still log while the process
  // exits, after function-local statics would have been torn down.
  static Facility* const facility = new Facility;
  return *facility;
}

}  // namespace

void Register(std::string name, AdapterFactory factory) {
  TheFacility().Register(std::move(name), std::move(factory));
}

vex::Error SetLogger(std::string_view name, std::string_view config) {
  return TheFacility().Attach(name, config);
}

vex::Error DelLogger(std::string_view name) {
  return TheFacility().Detach(name);
}

void Reset() {
  TheFacility().DetachAll();
}

void Flush() {
  TheFacility().FlushAll();
}

void SetLevel(int threshold) {
  TheFacility().threshold.store(threshold, std::memory_order_relaxed);
}

void EnableFuncCallDepth(bool enabled) {
  TheFacility().call_site.store(enabled, std::memory_order_relaxed);
}

void SetLogFuncCallDepth(int depth) {
  TheFacility().call_depth.store(depth, std::memory_order_relaxed);
}

int LogFuncCallDepth() {
  return TheFacility().call_depth.load(std::memory_order_relaxed);
}

void LogV(Level level, const LocatedFormat& format, std::span<const FormatArg> args) {
  TheFacility().Write(level, format, args);
}

}  // namespace vex::logs

// The plain process-wide logger's sink.
#include "common/plain_log.hpp"

#include "common/local_calendar.hpp"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace vex::plainlog {
namespace {

struct SinkState {
  std::mutex mu;  // one line at a time, and no line while the sink is being replaced
  Sink sink;
};

// Never destroyed: tasks may still log while the process exits.
SinkState& state() {
  static auto* s = new SinkState;
  return *s;
}

void writeToStandardError(std::string_view line) {
  const std::time_t now = std::time(nullptr);
  const std::tm local = localCalendar(now).fields;
  char prefix[32];
  std::strftime(prefix, sizeof prefix, "%Y/%m/%d %H:%M:%S ", &local);
  std::fprintf(stderr, "%s%.*s\n", prefix, static_cast<int>(line.size()), line.data());
}

}  // namespace

void SetSink(Sink sink) {
  std::lock_guard lock(state().mu);
  state().sink = std::move(sink);
}

void WriteLine(std::string_view line) {
  std::lock_guard lock(state().mu);
  if (state().sink) {
    state().sink(line);
  } else {
    writeToStandardError(line);
  }
}

}  // namespace vex::plainlog

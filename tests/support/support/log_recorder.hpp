// Captures what the leveled log facility writes while a test runs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vex::test {

struct LoggedMessage {
  int level;
  std::string text;  // the finished line, e.g. "[W] [accept_loop.cpp:30]  nil connection"
};

// While alive, every message of the facility is also recorded here. One recorder at a time.
class LogRecorder {
 public:
  LogRecorder();
  ~LogRecorder();
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  std::vector<LoggedMessage> messages() const;
  std::size_t count() const { return messages().size(); }
  // Whether a message of `level` contains `fragment`.
  bool contains(int level, std::string_view fragment) const;
  // Every message, one per line, for failure output.
  std::string dump() const;
};

}  // namespace vex::test

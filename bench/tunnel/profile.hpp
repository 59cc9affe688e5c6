// perf record -g attached to a running process while it is measured, and the share of its
// samples spent handing work between threads (futex and scheduler symbols).
#pragma once

#include "process.hpp"

#include <string>

namespace tunnelbench {

class Profile {
 public:
  // Attaches `perf record -g` to `pid` (all its threads, new ones included), writing
  // `dataFile`; returns once perf has had a moment to attach.
  Profile(const std::string& perf, pid_t pid, const std::string& dataFile);
  // Stops recording (perf writes its file on SIGINT); true when perf ended cleanly.
  bool finish();

 private:
  Child perf_;
};

struct HandOffShare {
  long samples = 0;
  double futexPercent = 0;      // futex syscalls, pthread_cond_*, lock waits and wakes
  double schedulerPercent = 0;  // wake-ups, context switches and the scheduler's own accounting
  std::string top;              // the largest of those symbols with their shares
  bool ok = false;
};

// Runs `perf report --stdio --no-children --sort sym` on `dataFile`, its text kept in
// `dataFile`.txt, and sums the shares of the futex and scheduler symbols.
HandOffShare handOffShare(const std::string& perf, const std::string& dataFile);

}  // namespace tunnelbench

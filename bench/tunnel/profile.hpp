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
  // Stops recording: perf writes its file on SIGINT.
  void finish();

 private:
  Child perf_;
};

// Percentages of a recording's samples. Futex symbols: futex syscalls, pthread_cond_*, lock
// waits and wakes; scheduler symbols: wake-ups, context switches and the scheduler's own
// accounting.
struct HandOffShare {
  long samples = 0;
  // Where the sample fell (perf report --no-children --sort sym).
  double futexSelf = 0;
  double schedulerSelf = 0;
  // Samples with such a symbol anywhere on their stack (perf script), each counted once:
  // futex when a futex symbol is there, else scheduler. This also counts the samples that
  // fall on a lock release below them, which is where a timer-driven sample lands when the
  // interrupted code had interrupts off (the usual case in wake-ups and switches).
  double futexOnStack = 0;
  double schedulerOnStack = 0;
  std::string top;  // the largest futex and scheduler symbols by their own share
  bool ok = false;
};

// Reads `dataFile` with perf report and perf script (their text kept next to it, .report and
// .stacks).
HandOffShare handOffShare(const std::string& perf, const std::string& dataFile);

}  // namespace tunnelbench

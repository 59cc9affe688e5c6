// What a process and its descendants spent: CPU time and thread context switches, from /proc.
#pragma once

#include <sys/types.h>

namespace tunnelbench {

struct CpuUsage {
  // utime + stime of every process, and of the children each has already reaped (so a
  // descendant that ends between two readings keeps its share), in seconds.
  double seconds = 0;
  // Voluntary + involuntary context switches, summed over every live thread
  // (/proc/PID/task/*/status).
  long contextSwitches = 0;
};

CpuUsage operator-(const CpuUsage& after, const CpuUsage& before);

// `root` and all its descendants now; zero for a process that is gone.
CpuUsage cpuUsage(pid_t root);

}  // namespace tunnelbench

// What the soak watches of the client process: its resident memory and its open descriptors.
#pragma once

#include <sys/types.h>

namespace soak {

struct ProcStats {
  long rssKiB = -1;  // VmRSS of /proc/PID/status; -1 when the process is gone
  long fds = -1;     // entries of /proc/PID/fd; -1 when unreadable
};

ProcStats readProcStats(pid_t pid);

}  // namespace soak

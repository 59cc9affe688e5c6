// Resident memory and descriptor count from /proc.
#include "proc_stats.hpp"

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace soak {

// Takes each figure from its own place under /proc, so one can fail without the other: a field
// keeps its -1 when its source cannot be opened. The "." and ".." entries are not descriptors and
// stay out of the count.
ProcStats readProcStats(pid_t pid) {
  ProcStats stats;
  const std::string base = "/proc/" + std::to_string(pid);
  std::ifstream status(base + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) stats.rssKiB = std::atol(line.c_str() + 6);
  }
  if (DIR* dir = ::opendir((base + "/fd").c_str())) {
    long count = 0;
    while (dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++count;
    }
    ::closedir(dir);
    stats.fds = count;
  }
  return stats;
}

}  // namespace soak

// CPU time and context switches from /proc.
#include "cpu.hpp"

#include "process.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace tunnelbench {
namespace {

// utime, stime, cutime and cstime of /proc/PID/stat (fields 14 to 17), in clock ticks.
long long ticksOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  // The name may itself hold spaces and parentheses, so only the last ")" marks its end.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  // After "pid (name) " come state (field 3) and then fields 4 to 13 before utime.
  std::istringstream rest(line.substr(close + 2));
  std::string skipped;
  // Eleven reads pass over fields 3 to 13 and leave utime next.
  for (int field = 3; field <= 13; ++field) rest >> skipped;
  long long utime = 0, stime = 0, cutime = 0, cstime = 0;
  rest >> utime >> stime >> cutime >> cstime;
  // A line that ends early or does not parse fails the stream and counts as no time.
  return rest ? utime + stime + cutime + cstime : 0;
}

long switchesOfThread(const std::string& statusPath) {
  std::ifstream status(statusPath);
  std::string line;
  long total = 0;
  while (std::getline(status, line)) {
    // Matching at position 0 keeps the first label from being found inside the "nonvoluntary"
    // line.
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
        line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
      total += std::atol(line.c_str() + line.find(':') + 1);
    }
  }
  return total;
}

long switchesOf(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  long total = 0;
  if (DIR* dir = ::opendir(tasks.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      // A thread that ends after being listed has no status file to open and adds nothing.
      total += switchesOfThread(tasks + "/" + entry->d_name + "/status");
    }
    ::closedir(dir);
  }
  return total;
}

}  // namespace

// The later reading goes on the left.
CpuUsage operator-(const CpuUsage& after, const CpuUsage& before) {
  return {after.seconds - before.seconds, after.contextSwitches - before.contextSwitches};
}

CpuUsage cpuUsage(pid_t root) {
  CpuUsage usage;
  if (root <= 0) return usage;
  long long ticks = 0;
  for (const pid_t pid : selfAndDescendants(root)) {
    ticks += ticksOf(pid);
    usage.contextSwitches += switchesOf(pid);
  }
  // Ticks are summed as integers and converted once: at 100 ticks a second, 250 ticks are 2.5 s.
  usage.seconds = static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  return usage;
}

}  // namespace tunnelbench

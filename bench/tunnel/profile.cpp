// perf record and the futex and scheduler shares of perf report.
#include "profile.hpp"

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace tunnelbench {
namespace {

enum class Kind { other, futex, scheduler };

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Kernel symbols carry compiler suffixes ("finish_task_switch.isra.0"), glibc's a version
// ("pthread_cond_signal@@GLIBC_2.3.2"): both are cut before matching.
std::string baseName(const std::string& symbol) {
  return symbol.substr(0, symbol.find_first_of(".@"));
}

Kind kindOf(const std::string& symbol) {
  const std::string name = baseName(symbol);
  for (const char* part : {"futex", "pthread_cond", "lll_lock", "lll_unlock"}) {
    if (name.find(part) != std::string::npos) return Kind::futex;
  }
  for (const char* exact : {"try_to_wake_up", "finish_task_switch", "schedule", "__schedule",
                            "prepare_task_switch", "activate_task", "resched_curr", "update_curr",
                            "update_load_avg", "set_next_entity", "put_prev_entity", "wake_up_q",
                            "wake_q_add_safe", "check_preempt_curr", "check_preempt_wakeup",
                            "sched_ttwu_pending"}) {
    if (name == exact) return Kind::scheduler;
  }
  for (const char* prefix : {"ttwu_", "enqueue_task", "dequeue_task", "enqueue_entity",
                             "dequeue_entity", "pick_next_task", "put_prev_task", "select_task_rq",
                             "psi_", "__switch_to", "switch_mm", "schedule_"}) {
    if (startsWith(name, prefix)) return Kind::scheduler;
  }
  return Kind::other;
}

}  // namespace

Profile::Profile(const std::string& perf, pid_t pid, const std::string& dataFile)
    : perf_(Child::start(
          {perf, "record", "-g", "-p", std::to_string(pid), "-o", dataFile, "--quiet"},
          dataFile + ".log")) {
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

bool Profile::finish() {
  const int status = perf_.stopWith(SIGINT, 60.0);
  return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

HandOffShare handOffShare(const std::string& perf, const std::string& dataFile) {
  HandOffShare share;
  const std::string text = dataFile + ".txt";
  if (!runToEnd({perf, "report", "-i", dataFile, "--stdio", "--no-children", "--sort", "sym",
                 "-n", "-g", "none"},
                text)) {
    return share;
  }
  // Entry lines read "    12.34%          1234  [k] symbol"; everything else is skipped.
  std::ifstream in(text);
  std::string line;
  std::vector<std::pair<double, std::string>> matched;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string percent, where, symbol;
    long samples = 0;
    if (!(fields >> percent >> samples >> where) || percent.back() != '%') continue;
    if (where.size() != 3 || where.front() != '[' || where.back() != ']') continue;
    std::getline(fields >> std::ws, symbol);
    const double value = std::atof(percent.c_str());
    share.samples += samples;
    switch (kindOf(symbol)) {
      case Kind::futex:
        share.futexPercent += value;
        matched.emplace_back(value, symbol);
        break;
      case Kind::scheduler:
        share.schedulerPercent += value;
        matched.emplace_back(value, symbol);
        break;
      case Kind::other:
        break;
    }
  }
  std::sort(matched.begin(), matched.end(), std::greater<>());
  for (std::size_t i = 0; i < std::min<std::size_t>(3, matched.size()); ++i) {
    char one[160];
    std::snprintf(one, sizeof one, "%s%s %.1f %%", share.top.empty() ? "" : ", ",
                  matched[i].second.c_str(), matched[i].first);
    share.top += one;
  }
  share.ok = share.samples > 0;
  return share;
}

}  // namespace tunnelbench

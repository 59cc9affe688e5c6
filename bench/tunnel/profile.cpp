// perf record and the futex and scheduler shares of perf report.
#include "profile.hpp"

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

// Kernel symbols carry compiler suffixes ("finish_task_switch.isra.0"), glibc's a version
// ("pthread_cond_signal@@GLIBC_2.3.2"): both are cut before matching.
std::string baseName(const std::string& symbol) {
  return symbol.substr(0, symbol.find_first_of(".@"));
}

// Parts of the names of the symbols that wait on or wake a futex, directly or in glibc.
constexpr const char* kFutexParts[] = {"futex", "pthread_cond", "lll_lock", "lll_unlock"};
// The scheduler's wake-up, switch and accounting functions, by name and by prefix.
constexpr const char* kSchedulerNames[] = {
    "try_to_wake_up",    "finish_task_switch",  "schedule",
    "__schedule",        "prepare_task_switch", "activate_task",
    "resched_curr",      "update_curr",         "update_load_avg",
    "set_next_entity",   "put_prev_entity",     "wake_up_q",
    "wake_q_add_safe",   "check_preempt_curr",  "check_preempt_wakeup",
    "sched_ttwu_pending"};
constexpr const char* kSchedulerPrefixes[] = {"ttwu_",          "enqueue_task",   "dequeue_task",
                                              "enqueue_entity", "dequeue_entity", "pick_next_task",
                                              "put_prev_task",  "select_task_rq", "psi_",
                                              "__switch_to",    "switch_mm",      "schedule_"};

Kind kindOf(const std::string& symbol) {
  const std::string name = baseName(symbol);
  for (const char* part : kFutexParts) {
    if (name.find(part) != std::string::npos) return Kind::futex;
  }
  for (const char* exact : kSchedulerNames) {
    if (name == exact) return Kind::scheduler;
  }
  for (const char* prefix : kSchedulerPrefixes) {
    if (name.rfind(prefix, 0) == 0) return Kind::scheduler;
  }
  return Kind::other;
}

// Sums the own shares of the futex and scheduler symbols from perf report, and names the
// largest three.
bool addSelfShares(const std::string& perf, const std::string& dataFile, HandOffShare& share) {
  const std::string text = dataFile + ".report";
  std::remove(text.c_str());  // runToEnd appends
  if (!runToEnd({perf, "report", "-i", dataFile, "--stdio", "--no-children", "--sort", "sym", "-n",
                 "-g", "none"},
                text)) {
    return false;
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
    const Kind kind = kindOf(symbol);
    if (kind == Kind::other) continue;
    (kind == Kind::futex ? share.futexSelf : share.schedulerSelf) += value;
    matched.emplace_back(value, symbol);
  }
  std::sort(matched.begin(), matched.end(), std::greater<>());
  for (std::size_t i = 0; i < std::min<std::size_t>(3, matched.size()); ++i) {
    char one[160];
    std::snprintf(one, sizeof one, "%s%s %.1f %%", share.top.empty() ? "" : ", ",
                  matched[i].second.c_str(), matched[i].first);
    share.top += one;
  }
  return share.samples > 0;
}

// Classifies every sample by the symbols on its stack, from perf script.
bool addStackShares(const std::string& perf, const std::string& dataFile, HandOffShare& share) {
  const std::string text = dataFile + ".stacks";
  std::remove(text.c_str());
  if (!runToEnd({perf, "script", "-i", dataFile, "-F", "ip,sym"}, text)) return false;
  // One sample is a block of "\tADDRESS SYMBOL" lines, blocks parted by empty lines.
  std::ifstream in(text);
  std::string line;
  long samples = 0, futex = 0, scheduler = 0;
  Kind sample = Kind::other;
  bool inSample = false;
  auto endSample = [&] {
    if (!inSample) return;
    ++samples;
    if (sample == Kind::futex) ++futex;
    if (sample == Kind::scheduler) ++scheduler;
    sample = Kind::other;
    inSample = false;
  };
  while (std::getline(in, line)) {
    const auto address = line.find_first_not_of(" \t");
    if (address == std::string::npos) {
      endSample();
      continue;
    }
    inSample = true;
    const auto space = line.find(' ', address);
    if (space == std::string::npos || sample == Kind::futex) continue;
    const Kind kind = kindOf(line.substr(space + 1));
    if (kind != Kind::other) sample = kind;
  }
  endSample();
  if (samples == 0) return false;
  share.futexOnStack = 100.0 * static_cast<double>(futex) / static_cast<double>(samples);
  share.schedulerOnStack = 100.0 * static_cast<double>(scheduler) / static_cast<double>(samples);
  return true;
}

}  // namespace

Profile::Profile(const std::string& perf, pid_t pid, const std::string& dataFile)
    : perf_(
          Child::start({perf, "record", "-g", "-p", std::to_string(pid), "-o", dataFile, "--quiet"},
                       dataFile + ".log")) {
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

void Profile::finish() {
  (void)perf_.stopWith(SIGINT, 60.0);
}

HandOffShare handOffShare(const std::string& perf, const std::string& dataFile) {
  HandOffShare share;
  share.ok = addSelfShares(perf, dataFile, share) && addStackShares(perf, dataFile, share);
  return share;
}

}  // namespace tunnelbench

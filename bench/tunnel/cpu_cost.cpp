// CPU per GB and context switches per frame, and their tables.
#include "cpu_cost.hpp"

#include "summary.hpp"

#include <algorithm>
#include <cstdio>

namespace tunnelbench {
namespace {

// Collects cost figures by phase and path and prints them as Markdown tables. Each add() turns one
// measurement into four normalized figures, so runs that moved different amounts of data can be
// compared. print() then writes a CPU table for each phase and a context switch table for a single
// phase, setting the medians against those of a baseline path.
constexpr double kBytesPerGB = 1e9;
// The largest content of one multiplexer frame.
constexpr double kFrameBytes = 4085;
// The phase whose hand-offs are counted: one stream, so each frame's path is the same.
constexpr const char* kSwitchesPhase = "up1";

// For an unknown phase the result points into the argument, so it must not outlive that string.
const char* describe(const std::string& phase) {
  if (phase == "up1") return "one stream, outside party to target";
  if (phase == "down1") return "one stream, target to outside party";
  if (phase == "up8") return "8 streams at once, outside party to target";
  return phase.c_str();
}

}  // namespace

void CpuCost::add(const std::string& phase, const std::string& path, const CpuUsage& client,
                  const CpuUsage& server, double bytes) {
  // The byte count is the divisor of every figure below, so a measurement that moved nothing is
  // dropped.
  if (bytes <= 0) return;
  // phases_ remembers the order in which phases first appeared, which is the order of the tables.
  if (std::find(phases_.begin(), phases_.end(), phase) == phases_.end()) phases_.push_back(phase);
  Figures& f = byPhase_[phase][path];
  // 3 CPU seconds for 2e9 bytes give 1.5 s/GB.
  f.clientSecondsPerGB.push_back(client.seconds / (bytes / kBytesPerGB));
  f.serverSecondsPerGB.push_back(server.seconds / (bytes / kBytesPerGB));
  // 1000 switches over 4085000 bytes, which is 1000 frames' worth, give 1 per frame.
  f.clientSwitchesPerFrame.push_back(static_cast<double>(client.contextSwitches) /
                                     (bytes / kFrameBytes));
  f.serverSwitchesPerFrame.push_back(static_cast<double>(server.contextSwitches) /
                                     (bytes / kFrameBytes));
}

void CpuCost::print(const std::vector<std::string>& paths, const std::string& baseline) const {
  for (const std::string& phase : phases_) {
    printSeconds(phase, byPhase_.at(phase), paths, baseline);
  }
  // The phase may not have been measured, and at() would throw for a missing key.
  if (byPhase_.count(kSwitchesPhase)) {
    printSwitches(kSwitchesPhase, byPhase_.at(kSwitchesPhase), paths, baseline);
  }
  std::fflush(stdout);
}

void CpuCost::printSeconds(const std::string& phase, const ByPath& byPath,
                           const std::vector<std::string>& paths,
                           const std::string& baseline) const {
  std::printf(
      "\n### CPU seconds per GB moved, %s (%s)\n\n"
      "utime + stime of each process and its descendants; GB = 10^9 bytes; a ratio below 1 "
      "is less CPU than %s's.\n\n"
      "| Path | client side (dials the target), s/GB | client ÷ %s client | "
      "server side, s/GB | server ÷ %s server |\n|---|---|---|---|---|\n",
      describe(phase), phase.c_str(), baseline.c_str(), baseline.c_str(), baseline.c_str());
  // A baseline without figures in this phase leaves both base medians at 0.
  const Figures* base = byPath.count(baseline) ? &byPath.at(baseline) : nullptr;
  const double baseClient = base ? median(base->clientSecondsPerGB) : 0;
  const double baseServer = base ? median(base->serverSecondsPerGB) : 0;
  for (const std::string& path : paths) {
    // The caller's list sets the order of the rows; a path not measured in this phase gets none.
    if (!byPath.count(path)) continue;
    const Figures& f = byPath.at(path);
    std::printf("| %s | %s | %s | %s | %s |\n", path.c_str(),
                withRepetitions(f.clientSecondsPerGB, 1, 2).c_str(),
                ratio(median(f.clientSecondsPerGB), baseClient).c_str(),
                withRepetitions(f.serverSecondsPerGB, 1, 2).c_str(),
                ratio(median(f.serverSecondsPerGB), baseServer).c_str());
  }
}

void CpuCost::printSwitches(const std::string& phase, const ByPath& byPath,
                            const std::vector<std::string>& paths,
                            const std::string& baseline) const {
  std::printf(
      "\n### Thread context switches per 4085-byte frame, %s (%s)\n\n"
      "Voluntary + involuntary, summed over every thread of each process and its descendants, "
      "per 4085 bytes moved (for %s too, which has no such frames).\n\n"
      "| Path | client side | server side | both | both ÷ %s |\n|---|---|---|---|---|\n",
      describe(phase), phase.c_str(), baseline.c_str(), baseline.c_str());
  // Adds the two sides measurement by measurement. The shared index is valid because add() appends
  // to both lists together. Summing before taking the median matters: clients 1, 2, 9 with servers
  // 9, 1, 2 give sums 10, 3, 11 and a median of 10, while the separate medians add up to only 4.
  auto both = [](const Figures& f) {
    std::vector<double> sums;
    for (std::size_t i = 0; i < f.clientSwitchesPerFrame.size(); ++i) {
      sums.push_back(f.clientSwitchesPerFrame[i] + f.serverSwitchesPerFrame[i]);
    }
    return sums;
  };
  const double base = byPath.count(baseline) ? median(both(byPath.at(baseline))) : 0;
  for (const std::string& path : paths) {
    if (!byPath.count(path)) continue;
    const Figures& f = byPath.at(path);
    std::printf("| %s | %s | %s | %s | %s |\n", path.c_str(),
                withRepetitions(f.clientSwitchesPerFrame, 1, 3).c_str(),
                withRepetitions(f.serverSwitchesPerFrame, 1, 3).c_str(),
                withRepetitions(both(f), 1, 3).c_str(), ratio(median(both(f)), base).c_str());
  }
}

}  // namespace tunnelbench

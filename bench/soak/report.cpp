// Verdict: nothing corrupted or lost outside restarts, a reconnect after every restart, the
// client alive to the end, and no growth of memory or descriptors beyond generous limits.
#include "report.hpp"

#include <algorithm>
#include <cstdio>

namespace soak {
namespace {

// Resident memory may drift with the allocator's caches; only growth that, projected over
// the run, exceeds a tenth of the typical size (at least 4 MiB) counts as a leak.
constexpr double kRssFloorKiB = 4096;
constexpr double kRssShare = 0.10;
// Descriptors move with the streams open at a sampling instant; a line rising by more than
// this over the run means descriptors are kept.
constexpr double kFdLimit = 8;

void printTrend(const char* name, const char* unit, const Trend& t) {
  std::printf(
      "%s: first %.0f, after warm-up %.0f, last %.0f, median %.0f%s; trend %+.2f%s/min"
      " = %+.1f%s over the run (limit %.0f%s, %d samples fitted): %s\n",
      name, t.first, t.warmedUp, t.last, t.median, unit, t.slopePerMinute, unit, t.projected, unit,
      t.limit, unit, t.samplesFitted, t.ok ? "ok" : "GROWS");
}

}  // namespace

bool judgeAndReport(const RunFacts& f) {
  std::vector<std::string> problems;
  std::printf("\nsoak: %.0f s, %d churners, a server restart every %.0f s, %s\n", f.seconds,
              f.churners, f.restartEvery, f.bridge.c_str());
  std::printf(
      "transfers: %ld completed and verified (%.1f MiB), %ld interrupted by restarts "
      "(%ld of them found no tunnel yet), %ld failed (%ld corrupted), %ld abandoned on "
      "purpose\n",
      f.completed, f.mibVerified, f.interrupted, f.unserved, f.failed, f.corrupted, f.abandoned);
  if (f.failed > 0) problems.push_back("transfers failed");
  if (f.completed == 0) problems.push_back("no transfer completed");

  std::string times;
  double worst = 0;
  for (std::size_t i = 0; i < f.reconnectSeconds.size(); ++i) {
    const double s = f.reconnectSeconds[i];
    if (s < 0) {
      problems.push_back(i == 0 ? "the client never connected"
                                : "no transfer completed after restart " + std::to_string(i));
    }
    if (i > 0) worst = std::max(worst, s);
  }
  if (!f.reconnectSeconds.empty()) {
    char first[64];
    std::snprintf(first, sizeof first, "first connection after %.1f s", f.reconnectSeconds[0]);
    times = first;
  }
  std::printf("restarts: %d; %s; slowest reconnect %.1f s\n", f.restarts, times.c_str(), worst);

  const double warmup = f.warmupSeconds;
  const Trend rss = judgeTrend(f.rss, warmup, f.seconds, [](double median) {
    return std::max(kRssFloorKiB, kRssShare * median);
  });
  const Trend fds = judgeTrend(f.fds, warmup, f.seconds, [](double) { return kFdLimit; });
  std::printf("warm-up: the first %.0f s are left out of the trends\n", warmup);
  printTrend("client RSS", " KiB", rss);
  printTrend("client fds", "", fds);
  if (!rss.ok) problems.push_back("the client's memory grows");
  if (!fds.ok) problems.push_back("the client's descriptors grow");
  if (rss.samplesFitted < 2) problems.push_back("too few samples after the warm-up");
  if (!f.clientProblem.empty()) problems.push_back(f.clientProblem);
  if (!f.harnessProblem.empty()) problems.push_back(f.harnessProblem);

  if (problems.empty()) {
    std::printf("verdict: PASS\n");
    return true;
  }
  std::printf("verdict: FAIL\n");
  for (const auto& p : problems) std::printf("  - %s\n", p.c_str());
  return false;
}

}  // namespace soak

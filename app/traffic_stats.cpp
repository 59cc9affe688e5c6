// Rates and texts of a profile's traffic.
#include "app/traffic_stats.hpp"

#include <array>
#include <cstdio>

namespace vex {

// Works out transfer rates from successive totals and writes traffic as short texts. sample keeps
// the last totals and their time in previous_, so one TrafficRate must be fed from one meter; its
// first call has nothing to compare with and reports zero rates. It leaves connectedSeconds at -1
// for the caller to fill in, which trafficSummary shows as "not up".
TrafficSnapshot TrafficRate::sample(const TrafficTotals& totals,
                                    std::chrono::steady_clock::time_point now) {
  TrafficSnapshot snapshot;
  snapshot.bytesIn = totals.bytesIn;
  snapshot.bytesOut = totals.bytesOut;
  snapshot.openStreams = totals.openStreams;
  if (previous_) {
    const auto& [before, then] = *previous_;
    const double seconds = std::chrono::duration<double>(now - then).count();
    // Two samples at the same instant would divide by zero; their rates stay 0.
    if (seconds > 0) {
      // Totals never go down (closed streams stay counted); the guard keeps that an assumption
      // that cannot wrap.
      auto rate = [seconds](std::uint64_t now, std::uint64_t then) {
        return now > then ? static_cast<std::uint64_t>(static_cast<double>(now - then) / seconds)
                          : std::uint64_t{0};
      };
      // From 1000 to 4000 bytes in 2 s gives 1500 bytes per second; fractions are cut off.
      snapshot.rateIn = rate(totals.bytesIn, before.bytesIn);
      snapshot.rateOut = rate(totals.bytesOut, before.bytesOut);
    }
  }
  previous_.emplace(totals, now);
  return snapshot;
}

// For 20971520 bytes the first division gives 20480 KB and the loop one more, 20.0 MB.
std::string formatBytes(std::uint64_t bytes) {
  static constexpr std::array<const char*, 5> kUnits = {"KB", "MB", "GB", "TB", "PB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  // Stops at the last unit, so larger values stay in PB and the index stays inside kUnits.
  while (value >= 1024 && unit + 1 < kUnits.size()) {
    value /= 1024;
    ++unit;
  }
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.1f %s", value, kUnits[unit]);
  return text.data();
}

// Shows the two largest units and cuts off the rest: 11045 s is 3 h with 245 s left, so "3h04m".
// Negative input counts as 0.
std::string formatDuration(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  std::array<char, 32> text{};
  if (seconds < 60) {
    std::snprintf(text.data(), text.size(), "%llds", static_cast<long long>(seconds));
  } else if (seconds < 3600) {
    std::snprintf(text.data(), text.size(), "%lldm%02llds", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  } else if (seconds < 86400) {
    std::snprintf(text.data(), text.size(), "%lldh%02lldm", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds % 3600 / 60));
  } else {
    std::snprintf(text.data(), text.size(), "%lldd%02lldh", static_cast<long long>(seconds / 86400),
                  static_cast<long long>(seconds % 86400 / 3600));
  }
  return text.data();
}

std::string trafficSummary(const TrafficSnapshot& t) {
  std::string line = "in " + formatBytes(t.bytesIn) + " (" + formatBytes(t.rateIn) + "/s), out " +
                     formatBytes(t.bytesOut) + " (" + formatBytes(t.rateOut) + "/s), " +
                     std::to_string(t.openStreams) + " streams, ";
  line += t.connectedSeconds < 0 ? "not up" : "up " + formatDuration(t.connectedSeconds);
  return line;
}

}  // namespace vex

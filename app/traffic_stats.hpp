// A profile's traffic as the views and `vxc run` show it: totals, rates over the last sample,
// open streams and time since connected, and the short texts they are written in.
#pragma once

#include "relay/traffic.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vex {

struct TrafficSnapshot {
  std::uint64_t bytesIn = 0;
  std::uint64_t bytesOut = 0;
  std::uint64_t rateIn = 0;  // bytes per second over the last sample
  std::uint64_t rateOut = 0;
  std::int64_t openStreams = 0;
  std::int64_t connectedSeconds = -1;  // -1 while not connected

  bool operator==(const TrafficSnapshot&) const = default;
};

// Turns successive totals of one meter into rates.
class TrafficRate {
 public:
  TrafficSnapshot sample(const TrafficTotals& totals, std::chrono::steady_clock::time_point now);

 private:
  std::optional<std::pair<TrafficTotals, std::chrono::steady_clock::time_point>> previous_;
};

// "0 B", "512 B", "1.5 KB", "20.0 MB": powers of 1024, one decimal from KB on.
std::string formatBytes(std::uint64_t bytes);
// "45s", "5m12s", "3h05m", "2d04h".
std::string formatDuration(std::int64_t seconds);
// One line for `vxc run`: "in 1.5 KB (0 B/s), out 20.0 MB (1.2 MB/s), 3 streams, up 5m12s".
std::string trafficSummary(const TrafficSnapshot& traffic);

}  // namespace vex

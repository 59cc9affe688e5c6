// Traffic counting for a profile's tunnel: each relayed stream has its own pair of byte
// counters that its copy loops add to with relaxed atomics (nothing more on the data path),
// and a meter that knows the open streams and sums them when asked, about once a second.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>

namespace vex {

// One stream's bytes. `in` came through the tunnel and went to the local target; `out` came
// from the target and went back through the tunnel. Only sums are read, so relaxed adds do.
struct StreamCounters {
  std::atomic<std::uint64_t> in{0};
  std::atomic<std::uint64_t> out{0};
};

struct TrafficTotals {
  std::uint64_t bytesIn = 0;
  std::uint64_t bytesOut = 0;
  std::int64_t openStreams = 0;
};

class TrafficMeter : public std::enable_shared_from_this<TrafficMeter> {
 public:
  // Counters for a stream that opens now. The stream counts as open until the last holder
  // lets go of them; its bytes then stay in the totals.
  std::shared_ptr<StreamCounters> openStream();

  // Every byte counted so far, closed streams included, and the streams open now.
  TrafficTotals totals() const;

 private:
  void retire(StreamCounters* counters);

  mutable std::mutex mu_;  // guards the set and the retired totals; never held across a wait
  std::unordered_set<StreamCounters*> open_;
  std::uint64_t retiredIn_ = 0;
  std::uint64_t retiredOut_ = 0;
};

using TrafficMeterPtr = std::shared_ptr<TrafficMeter>;

}  // namespace vex

// The traffic meter's registry of open streams.
#include "relay/traffic.hpp"

namespace vex {

// Puts new counters into the open set and hands them out through a pointer whose deleter calls
// retire, which moves their bytes into the retired sums that totals starts from. The deleter holds
// the meter, so the meter outlives its streams.
std::shared_ptr<StreamCounters> TrafficMeter::openStream() {
  auto* counters = new StreamCounters();
  {
    std::lock_guard lock(mu_);
    open_.insert(counters);
  }
  return std::shared_ptr<StreamCounters>(
      counters, [meter = shared_from_this()](StreamCounters* c) { meter->retire(c); });
}

void TrafficMeter::retire(StreamCounters* counters) {
  {
    std::lock_guard lock(mu_);
    // Erasing and adding under one lock keeps totals from missing a closing stream's bytes or
    // counting them twice.
    open_.erase(counters);
    retiredIn_ += counters->in.load(std::memory_order_relaxed);
    retiredOut_ += counters->out.load(std::memory_order_relaxed);
  }
  delete counters;
}

TrafficTotals TrafficMeter::totals() const {
  std::lock_guard lock(mu_);
  TrafficTotals totals{retiredIn_, retiredOut_, static_cast<std::int64_t>(open_.size())};
  for (const StreamCounters* c : open_) {
    totals.bytesIn += c->in.load(std::memory_order_relaxed);
    totals.bytesOut += c->out.load(std::memory_order_relaxed);
  }
  return totals;
}

}  // namespace vex

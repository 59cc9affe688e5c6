// The traffic meter under streams that open, count and close on several threads while the
// totals are read: no byte is lost or counted twice when a stream closes between two reads.
#include "relay/traffic.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vex {
namespace {

TEST(TrafficMeterTest, TotalsKeepEveryByteWhileStreamsOpenAndCloseOnManyThreads) {
  auto meter = std::make_shared<TrafficMeter>();
  constexpr int kThreads = 4;
  constexpr int kStreams = 200;
  constexpr int kAdds = 50;
  std::atomic<bool> done{false};
  std::uint64_t lastIn = 0;
  std::thread observer([&] {
    // Totals never go down, even as streams retire between two reads.
    while (!done.load()) {
      const TrafficTotals t = meter->totals();
      EXPECT_GE(t.bytesIn, lastIn);
      lastIn = t.bytesIn;
    }
  });
  std::vector<std::thread> workers;
  for (int w = 0; w < kThreads; ++w) {
    workers.emplace_back([&] {
      for (int s = 0; s < kStreams; ++s) {
        auto counters = meter->openStream();
        for (int a = 0; a < kAdds; ++a) {
          counters->in.fetch_add(3, std::memory_order_relaxed);
          counters->out.fetch_add(1, std::memory_order_relaxed);
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  done = true;
  observer.join();
  const TrafficTotals t = meter->totals();
  EXPECT_EQ(t.bytesIn, 3ull * kThreads * kStreams * kAdds);
  EXPECT_EQ(t.bytesOut, 1ull * kThreads * kStreams * kAdds);
  EXPECT_EQ(t.openStreams, 0);
}

TEST(TrafficMeterTest, AStreamCountsAsOpenUntilItsLastHolderLetsGo) {
  auto meter = std::make_shared<TrafficMeter>();
  auto counters = meter->openStream();
  auto copy = counters;  // a copy loop holds it too
  counters->in.fetch_add(10);
  counters.reset();
  EXPECT_EQ(meter->totals().openStreams, 1);
  EXPECT_EQ(meter->totals().bytesIn, 10u);
  copy.reset();
  EXPECT_EQ(meter->totals().openStreams, 0);
  EXPECT_EQ(meter->totals().bytesIn, 10u);
}

}  // namespace
}  // namespace vex

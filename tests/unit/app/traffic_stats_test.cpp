// Traffic rates from successive totals, and the texts bytes and durations are shown in.
#include "app/traffic_stats.hpp"

#include <gtest/gtest.h>

namespace vex {
namespace {

using namespace std::chrono_literals;

// Feeds fixed totals and made-up time points to the rate and text functions, so the results do not
// depend on a running clock.
TEST(TrafficStatsTest, RatesAreTheRiseOverTheTimeSinceThePreviousSample) {
  TrafficRate rate;
  const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  EXPECT_EQ(rate.sample({1000, 10, 2}, t0).rateIn, 0u);  // nothing to compare with yet
  // In: (5000 - 1000) / 2 s = 2000 per second. Out stayed at 10, so its rate is 0.
  const TrafficSnapshot s = rate.sample({5000, 10, 1}, t0 + 2s);
  EXPECT_EQ(s.rateIn, 2000u);
  EXPECT_EQ(s.rateOut, 0u);
  EXPECT_EQ(s.bytesIn, 5000u);
  EXPECT_EQ(s.openStreams, 1);
}

TEST(TrafficStatsTest, BytesAndDurationsInShortText) {
  // PB is the largest unit: 3 * 2^60 bytes are shown as 3072.0 PB. Below 1024 there is no decimal.
  const std::pair<std::uint64_t, const char*> bytes[] = {
      {0, "0 B"},          {1023, "1023 B"},       {1024, "1.0 KB"},         {1536, "1.5 KB"},
      {1048576, "1.0 MB"}, {5ull << 40, "5.0 TB"}, {3ull << 60, "3072.0 PB"}};
  for (const auto& [n, text] : bytes) EXPECT_EQ(formatBytes(n), text) << n;
  // 90000 s is 86400 + 3600, so one day and one hour; negative input reads as zero.
  const std::pair<std::int64_t, const char*> durations[] = {
      {0, "0s"},       {59, "59s"},       {60, "1m00s"},    {3599, "59m59s"},
      {3600, "1h00m"}, {86399, "23h59m"}, {90000, "1d01h"}, {-5, "0s"}};
  for (const auto& [s, text] : durations) EXPECT_EQ(formatDuration(s), text) << s;
}

TEST(TrafficStatsTest, TheRunSummaryNamesEverythingInOneLine) {
  EXPECT_EQ(trafficSummary({2048, 1, 1024, 0, 3, 312}),
            "in 2.0 KB (1.0 KB/s), out 1 B (0 B/s), 3 streams, up 5m12s");
  // An uptime of zero is written as "not up", whereas 312 s above gives 5m12s.
  EXPECT_EQ(trafficSummary({}), "in 0 B (0 B/s), out 0 B (0 B/s), 0 streams, not up");
}

}  // namespace
}  // namespace vex

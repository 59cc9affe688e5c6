// The soak's judgement: which cuts a server restart excuses, when a restarted server counts
// as reconnected, and which resource trends count as growth. A fault here would make the
// soak blind to lost streams and leaks, or fail it on harmless noise.
#include "../../../bench/soak/server_phase.hpp"
#include "../../../bench/soak/trend.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace soak {
namespace {

TEST(SoakCuts, OnlyRestartsAndTheReconnectExcuseACut) {
  struct Case {
    const char* name;
    ServerPhase::Mark start;
    bool epochChanged;
    std::uint64_t received;
    bool allowed;
  };
  const Case cases[] = {
      {"restart while it ran", {2, true}, true, 500, true},
      {"started while the server was down", {3, false}, false, 0, true},
      {"nothing back before the reconnect", {2, false}, false, 0, true},
      {"served, then cut before any proof", {2, false}, false, 10, false},
      {"cut on a reconnected server", {2, true}, false, 0, false},
      {"cut part-way on a reconnected server", {4, true}, false, 4096, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cutIsAllowed(c.start, c.epochChanged, c.received), c.allowed) << c.name;
  }
}

TEST(SoakPhase, OnlyATransferStartedOnTheNewServerProvesTheReconnect) {
  ServerPhase phase(Clock::now());
  phase.up();
  const ServerPhase::Mark first = phase.mark();
  EXPECT_FALSE(first.proven);
  phase.completed(first);
  EXPECT_TRUE(phase.lastProven());

  // A transfer begun on the old server, or while none was up, proves nothing new.
  const ServerPhase::Mark old = phase.mark();
  phase.down();
  const ServerPhase::Mark whileDown = phase.mark();
  EXPECT_TRUE(phase.changedSince(old));
  phase.up();
  EXPECT_TRUE(phase.changedSince(whileDown));
  phase.completed(old);
  phase.completed(whileDown);
  EXPECT_FALSE(phase.lastProven());
  ASSERT_EQ(phase.reconnectSeconds().size(), 2u);
  EXPECT_LT(phase.reconnectSeconds()[1], 0);

  phase.completed(phase.mark());
  EXPECT_TRUE(phase.lastProven());
  EXPECT_GE(phase.reconnectSeconds()[1], 0);
  EXPECT_GE(phase.reconnectSeconds()[0], 0);
}

// One sample a second for `seconds`, from `shape(t)` plus a deterministic wobble.
std::vector<Sample> series(int seconds, double wobble, double (*shape)(double)) {
  std::vector<Sample> out;
  for (int t = 1; t <= seconds; ++t) {
    out.push_back({double(t), shape(t) + wobble * std::sin(t * 1.7)});
  }
  return out;
}

TEST(SoakTrend, GrowthCountsOnlyAfterTheWarmUpAndAboveTheLimit) {
  const auto rssLimit = [](double median) { return std::max(4096.0, 0.10 * median); };
  struct Case {
    const char* name;
    std::vector<Sample> samples;
    bool ok;
  };
  const Case cases[] = {
      // 20 MiB growing 1 MiB a minute for an hour: 60 MiB more than the limit of 6 MiB.
      {"steady leak", series(3600, 300, [](double t) { return 20000 + t * 1024 / 60; }), false},
      // Caches filling during the warm-up, flat afterwards.
      {"warm-up growth, then flat",
       series(3600, 300, [](double t) { return t < 600 ? 20000 + t * 10 : 26000.0; }), true},
      {"shrinking", series(3600, 300, [](double t) { return 40000 - t * 2; }), true},
      // 2 MiB over the hour stays inside the 4 MiB floor.
      {"slow drift under the floor", series(3600, 300, [](double t) { return 20000 + t * 0.57; }),
       true},
  };
  for (const Case& c : cases) {
    const Trend trend = judgeTrend(c.samples, 720, 3600, rssLimit);
    EXPECT_EQ(trend.ok, c.ok) << c.name << ": projected " << trend.projected;
  }

  // Descriptors: streams open at the sampling instant wobble the count; one kept per
  // restart (every 30 s) is 120 more over the hour.
  const auto fdLimit = [](double) { return 8.0; };
  EXPECT_TRUE(judgeTrend(series(3600, 6, [](double) { return 20.0; }), 720, 3600, fdLimit).ok);
  EXPECT_FALSE(judgeTrend(series(3600, 6, [](double t) { return 20 + std::floor(t / 30); }), 720,
                          3600, fdLimit)
                   .ok);
}

TEST(SoakTrend, FitsTheLeastSquaresLine) {
  const Line line = fitLine({{0, 1}, {1, 3}, {2, 5}, {3, 7}});
  EXPECT_DOUBLE_EQ(line.slope, 2);
  EXPECT_DOUBLE_EQ(line.intercept, 1);
  EXPECT_DOUBLE_EQ(fitLine({{5, 9}}).slope, 0);
}

}  // namespace
}  // namespace soak

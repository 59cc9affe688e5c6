// The keep-alive measures: the latency counter's mean and the ping payload text.
#include "mux/rates.hpp"
#include "mux/ping_time.hpp"

#include <gtest/gtest.h>

namespace vex::mux {
namespace {

TEST(LatencyCounter, AveragesSamplesWithinThreeTimesTheSmallest) {
  latencyCounter counter;
  EXPECT_DOUBLE_EQ(counter.Latency(0.1), 0.1);
  EXPECT_DOUBLE_EQ(counter.Latency(0.2), 0.15);
  EXPECT_DOUBLE_EQ(counter.Latency(0.5), 0.15);
}

TEST(LatencyCounter, FindsANewSmallestOnceTheOldOneIsOverwritten) {
  latencyCounter counter;
  counter.Latency(0.01);  // slot 0, the smallest
  for (int i = 1; i < 16; ++i) counter.Latency(1.0);
  // The 17th sample overwrites slot 0, the smallest: the search finds 1.0 in slot 1, and
  // slots 0 to 14 all qualify (slot 15 is never averaged).
  EXPECT_DOUBLE_EQ(counter.Latency(2.0), (14 * 1.0 + 2.0) / 15);
}

struct TimeCase {
  std::int64_t nanosSinceEpoch;
  const char* text;
};

class PingTimeText : public ::testing::TestWithParam<TimeCase> {};

INSTANTIATE_TEST_SUITE_P(
    Examples, PingTimeText,
    ::testing::Values(TimeCase{0, "1970-01-01T00:00:00Z"},
                      TimeCase{1704164645500000000, "2024-01-02T03:04:05.5Z"},
                      TimeCase{1704164645123456789, "2024-01-02T03:04:05.123456789Z"},
                      TimeCase{1704164645000001000, "2024-01-02T03:04:05.000001Z"}));

TEST_P(PingTimeText, FormatsWithoutTrailingZerosAndParsesBack) {
  const WallClock::time_point when{std::chrono::duration_cast<WallClock::duration>(
      std::chrono::nanoseconds(GetParam().nanosSinceEpoch))};
  EXPECT_EQ(FormatPingTime(when), GetParam().text);
  EXPECT_EQ(ParsePingTime(GetParam().text), when);
}

TEST(PingTimeText, RefusesWhatIsNotATime) {
  for (const char* text : {"", "hello", "2024-01-02T03:04:05", "2024-13-02T03:04:05Z",
                           "2024-01-02T03:04:05.Z", "2024-01-02T03:04:05Zx"}) {
    EXPECT_FALSE(ParsePingTime(text)) << text;
  }
  EXPECT_EQ(ParsePingTime("2024-01-02T11:04:05+08:00"), ParsePingTime("2024-01-02T03:04:05Z"));
}

}  // namespace
}  // namespace vex::mux

// The log timestamps in local time: slash and hyphen forms, and RFC 3339 with milliseconds
// and the zone offset.
#include "app/local_time.hpp"

#include "support/environment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vex {
namespace {

using namespace std::chrono;

// 2025-03-07 01:05:02.123 UTC, with a sub-millisecond rest that must be cut.
const system_clock::time_point kWhen =
    sys_days{year{2025} / 3 / 7} + hours{1} + minutes{5} + seconds{2} + microseconds{123'900};

class LocalTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  void TearDown() override { test::useTimeZone(saved_); }
  static void useZone(const char* tz) { test::useTimeZone(tz); }

  std::string saved_;
};

TEST_F(LocalTimeTest, Rfc3339WithMillisecondsAndOffset) {
  struct Case {
    const char* tz;
    const char* expected;
  };
  const Case cases[] = {
      {"UTC0", "2025-03-07T01:05:02.123Z"},
      {"CST-8", "2025-03-07T09:05:02.123+08:00"},
      {"IST-5:30", "2025-03-07T06:35:02.123+05:30"},
      {"EST5", "2025-03-06T20:05:02.123-05:00"},
  };
  for (const Case& c : cases) {
    useZone(c.tz);
    EXPECT_EQ(rfc3339Millis(kWhen), c.expected) << c.tz;
  }
}

TEST_F(LocalTimeTest, WholeMillisecondsKeepThreeDigits) {
  useZone("UTC0");
  EXPECT_EQ(rfc3339Millis(sys_days{year{2025} / 1 / 2}), "2025-01-02T00:00:00.000Z");
}

TEST_F(LocalTimeTest, SlashAndHyphenFormsArePaddedLocalTime) {
  useZone("CST-8");
  EXPECT_EQ(slashTimestamp(kWhen), "2025/03/07 09:05:02");
  EXPECT_EQ(hyphenTimestamp(kWhen), "2025-03-07 09:05:02");
}

}  // namespace
}  // namespace vex

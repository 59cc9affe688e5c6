// Where the probes go: the predicted port and the guessed ports stay inside 1..65535 however
// far the visitor's NAT steps, and every target left out is logged.
#include "client/p2p/probe_targets.hpp"

#include "support/log_recorder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

namespace vex {
namespace {

using asio::ip::make_address;

// Feeds probeTargets two reply endpoints and a NAT step, then checks the predicted endpoint, the
// guessed endpoints and the log. Each target must either be returned with a real port or be named
// in a skip message, whose text skipped() builds. The two replies have different hosts, which lets
// the test tell predicted from guessed targets in the log.
constexpr int kTrace = 7;

// The port is an int so that the text shows the value before any wrapping: 65535 + 3474 gives
// 69009, not 3473.
std::string skipped(const std::string& host, int port) {
  return "skip test packet to target " + host + ":" + std::to_string(port) +
         ", the port is out of range";
}

TEST(P2PProbeTargetsTest, EveryTargetIsARealPortAndTheRestIsLoggedAndSkipped) {
  struct Case {
    const char* name;
    int p2;                        // the port of reply 2
    int step;                      // the NAT's step
    std::optional<int> predicted;  // nothing: out of range
  };
  // The two kinds of target can differ in outcome. With port 60824 and step 200 the prediction
  // 61024 is fine, while the guessed range runs up to 60824 + 50 * 200 = 70824.
  const Case cases[] = {
      {"ports inside the range", 5000, 2, 5002},
      {"a NAT that keeps the port: no guessing", 5000, 0, 5000},
      {"predicted just past the top (would wrap to 3473)", 65535, 3474, std::nullopt},
      {"guessed range past the top (70824 would wrap to 5288)", 60824, 200, 61024},
      {"predicted at the top", 65530, 5, 65535},
      {"predicted at port 0", 10, -10, std::nullopt},
      {"predicted and guessed below 0", 100, -200, std::nullopt},
      {"predicted at port 1", 2, -1, 1},
  };
  const std::string r1Host = "10.0.0.1";
  const std::string r2Host = "10.0.0.2";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each case, made before probeTargets runs, keeps skip messages of earlier
    // cases out of the count.
    test::LogRecorder logs;
    const udp::endpoint r1(make_address(r1Host), 4000);
    const udp::endpoint r2(make_address(r2Host), static_cast<std::uint16_t>(c.p2));
    const ProbeTargets targets = probeTargets(r1, r2, c.step);

    if (c.predicted) {
      ASSERT_TRUE(targets.predicted);
      // The prediction goes to the host of reply 2, while the guesses below go to the host of
      // reply 1.
      EXPECT_EQ(*targets.predicted, udp::endpoint(make_address(r2Host), *c.predicted));
    } else {
      EXPECT_FALSE(targets.predicted);
      EXPECT_TRUE(logs.contains(kTrace, skipped(r2Host, c.p2 + c.step))) << logs.dump();
    }

    // Without a step nothing is guessed, so the count of 51 below would not hold.
    if (c.step == 0) {
      EXPECT_TRUE(targets.guessed.empty());
      continue;
    }
    // 51 ports are picked from the range; those outside 1..65535 are logged instead.
    const int lo = std::min(c.p2, c.p2 + 50 * c.step);
    // A negative step turns the range round: port 10 with step -10 covers -490 to 10, hence min
    // and max.
    const int hi = std::max(c.p2, c.p2 + 50 * c.step);
    std::set<int> ports;
    for (const udp::endpoint& guessed : targets.guessed) {
      EXPECT_EQ(guessed.address(), make_address(r1Host));
      EXPECT_GE(guessed.port(), std::max(lo, 1));
      EXPECT_LE(guessed.port(), std::min(hi, 65535));
      ports.insert(guessed.port());
    }
    EXPECT_EQ(ports.size(), targets.guessed.size()) << "a port guessed twice";
    std::size_t guessedSkips = 0;
    for (const test::LoggedMessage& m : logs.messages()) {
      // Matching the host of reply 1 leaves out a skipped prediction, which names the host of
      // reply 2.
      if (m.text.find("skip test packet to target " + r1Host + ":") != std::string::npos) {
        ++guessedSkips;
      }
    }
    EXPECT_EQ(targets.guessed.size() + guessedSkips, 51u) << logs.dump();
  }
}

}  // namespace
}  // namespace vex

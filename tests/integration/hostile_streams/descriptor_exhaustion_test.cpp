// The client runs out of descriptors: the dials that fail for lack of one say so ("Too many
// open files", not a cancellation), the session goes on, and dials work again once
// descriptors are free.
#include "integration/e2e/targets.hpp"
#include "integration/hostile_streams/hostile_tunnel.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace vex::hostile {
namespace {

using faults::eventually;
using faults::openDescriptors;

TEST(DescriptorExhaustionTest, DialsFailingForLackOfDescriptorsSaySoAndResumeOnceFreed) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer build checks every virtual call's object with UndefinedBehaviorSanitizer,
  // whose probe of the object's memory opens a pipe: with no descriptor left it reports a
  // valid object as invalid and stops the program.
  GTEST_SKIP() << "needs descriptors of its own under the sanitizers";
#endif
  constexpr std::int32_t kStreams = 100;
  constexpr rlim_t kSpare = 40;  // descriptors free under the lowered limit
  // Connections wait in the target's queue, never accepted: each relay holds one of ours.
  const Fd target = faults::listenLoopback();
  const std::string targetAddress = "127.0.0.1:" + std::to_string(faults::portOf(target));
  e2e::TcpTarget echoing(e2e::echo);
  HostileTunnel tunnel({});
  ASSERT_TRUE(tunnel.session().waitConnected()) << tunnel.log().dump();
  ASSERT_TRUE(tunnel.raw().waitAttached());
  ASSERT_TRUE(tunnel.raw().pingPong("before"));
  const std::size_t descriptorsBefore = openDescriptors();

  {
    const DescriptorLimit limit(descriptorsBefore + kSpare);
    ASSERT_TRUE(tunnel.open(1, kStreams));
    Bytes records;
    for (std::int32_t id = 1; id <= kStreams; ++id) {
      RawTunnel::linkRecord(records, id, tcpLink(targetAddress));
    }
    ASSERT_FALSE(tunnel.raw().send(records));
    // Each stream relays, holding its descriptor, or has failed to dial and is closed.
    const auto relaying = [&] { return tunnel.log().count("trace", "new tcp connection"); };
    const auto failed = [&] { return tunnel.log().count("warn", "connect to"); };
    ASSERT_TRUE(eventually([&] { return relaying() + failed() == kStreams; }))
        << tunnel.log().dump();
    EXPECT_GT(failed(), 0u);
    EXPECT_EQ(failed(), tunnel.log().count("warn", "error socket: Too many open files"))
        << tunnel.log().dump();
    EXPECT_TRUE(tunnel.raw().waitFor([&](const SeenState& s) { return s.closes == failed(); }));
    const auto lines = tunnel.log().lines();
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const e2e::LoggedLine& line) {
      return line.text.find("Operation canceled") != std::string::npos;
    })) << tunnel.log().dump();
    EXPECT_TRUE(tunnel.raw().pingPong("exhausted"));

    // The server ends the streams that relay: their descriptors come back.
    for (std::int32_t id = 1; id <= kStreams; ++id) {
      if (!tunnel.raw().stream(id).closed) {
        ASSERT_FALSE(tunnel.close(id));
      }
    }
    // Counting takes a descriptor itself: while none is free the count is 0.
    EXPECT_TRUE(eventually([&] {
      const std::size_t open = openDescriptors();
      return open != 0 && open <= descriptorsBefore;
    })) << openDescriptors()
        << " descriptors open, " << descriptorsBefore << " before";

    // Still under the lowered limit, a new stream dials and relays.
    EXPECT_TRUE(tunnel.echoes(kStreams + 1, echoing.address(), "descriptors are back"))
        << tunnel.log().dump();
    ASSERT_FALSE(tunnel.close(kStreams + 1));
  }
  EXPECT_TRUE(eventually([&] { return openDescriptors() <= descriptorsBefore; }));
  EXPECT_TRUE(tunnel.session().client().IsConnected());
}

}  // namespace
}  // namespace vex::hostile

// Target dials run in a bounded number of slots: a stream whose dial cannot start waits for
// a slot, and is served (never dropped) once one is free.
#include "integration/e2e/targets.hpp"
#include "integration/hostile_streams/hostile_tunnel.hpp"

#include <gtest/gtest.h>

namespace vex::hostile {
namespace {

TEST(DialSlotsTest, AStreamWaitsForAFreeSlotAndIsThenServed) {
  StalledListener stalled;
  e2e::TcpTarget echoing(e2e::echo);
  HostileTunnel tunnel({.maxDials = 1});
  ASSERT_TRUE(tunnel.session().waitConnected()) << tunnel.log().dump();
  ASSERT_TRUE(tunnel.raw().waitAttached());

  // The first stream's dial hangs and holds the only slot.
  constexpr std::int32_t kHanging = 1;
  constexpr std::int32_t kWaiting = 2;
  ASSERT_TRUE(tunnel.open(kHanging, 2));
  ASSERT_FALSE(tunnel.link(kHanging, tcpLink(stalled.address())));
  // The streams' tasks run on any thread: the second link goes once the first dial is on.
  ASSERT_TRUE(faults::eventually([&] { return stalled.dialled(); })) << tunnel.log().dump();
  const std::string text = "waited for its slot";
  ASSERT_FALSE(tunnel.link(kWaiting, tcpLink(echoing.address()), text));
  const auto echoed = [&](const SeenState& s) {
    auto found = s.streams.find(kWaiting);
    return found != s.streams.end() && found->second.data.size() >= text.size();
  };
  EXPECT_FALSE(tunnel.raw().waitFor(echoed, 300ms)) << "a second dial ran beside the first";
  EXPECT_FALSE(tunnel.raw().stream(kWaiting).closed);

  // Once the first dial gets through, the waiting stream takes the slot.
  stalled.admit();
  ASSERT_TRUE(tunnel.raw().waitFor(echoed)) << tunnel.log().dump();
  const Bytes back = tunnel.raw().stream(kWaiting).data;
  EXPECT_EQ(std::string(back.begin(), back.end()), text);
  EXPECT_FALSE(tunnel.raw().stream(kHanging).closed);
  EXPECT_EQ(tunnel.log().count("warn", "connect to"), 0u) << tunnel.log().dump();
}

}  // namespace
}  // namespace vex::hostile

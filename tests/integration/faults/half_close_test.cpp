// Half-closes around the tunnel. The relay has no half-close: the first direction to end
// closes both connections. What it must still do is deliver every byte that the ending side
// sent before its end, then the end itself, also while the other direction is busy; the
// other side then sees its connection end as well.
#include "integration/e2e/session.hpp"
#include "integration/faults/fault_support.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <future>

namespace vex::faults {
namespace {

struct HalfCloseCase {
  const char* name;
  bool targetEnds;  // the target shuts its writing down; otherwise the outside party does
  bool otherBusy;   // the other side keeps sending meanwhile
};

void PrintTo(const HalfCloseCase& c, std::ostream* out) {
  *out << c.name;
}

class HalfCloseTest : public testing::TestWithParam<HalfCloseCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, HalfCloseTest,
    testing::Values(HalfCloseCase{"TargetEnds", true, false},
                    HalfCloseCase{"OutsideEnds", false, false},
                    HalfCloseCase{"TargetEndsWhileTheOutsideSends", true, true},
                    HalfCloseCase{"OutsideEndsWhileTheTargetSends", false, true}),
    [](const testing::TestParamInfo<HalfCloseCase>& info) { return info.param.name; });

TEST_P(HalfCloseTest, BytesBeforeTheEndAllArriveThenBothSidesEnd) {
  constexpr std::size_t kEnding = 1 << 20;  // more than the windows: much is in flight at the end
  constexpr std::size_t kEarly = 1000;
  constexpr std::uint32_t kEndingSeed = 1;
  constexpr std::uint32_t kOtherSeed = 2;

  Fd target = listenLoopback();
  testserver::ServerOptions options;
  options.publicPorts = {{.connType = "tcp", .target = std::to_string(portOf(target))}};
  e2e::Session session(options);
  ASSERT_TRUE(session.waitConnected()) << session.log().dump();
  Fd outside = dialLoopback(static_cast<std::uint16_t>(session.server().publicAddrs().at(0).port));
  ASSERT_TRUE(outside);
  Fd reached = acceptOne(target);
  ASSERT_TRUE(reached) << session.log().dump();
  Fd& ending = GetParam().targetEnds ? reached : outside;
  Fd& other = GetParam().targetEnds ? outside : reached;

  // Both directions work: the other side's first bytes reach the ending side.
  const Bytes early = patternBytes(0, kEarly, kOtherSeed);
  ASSERT_TRUE(sendAll(other, early.data(), early.size()));
  ASSERT_EQ(receive(ending, kEarly), early);

  // The other side may go on sending; whatever of it the relay still delivers before it
  // closes is read by the ending side, which keeps reading until its connection ends.
  std::atomic<bool> stopSending{false};
  auto sender = std::async(std::launch::async, [&] {
    if (!GetParam().otherBusy) return;
    for (std::uint64_t at = kEarly; !stopSending.load(); at += 16384) {
      const Bytes piece = patternBytes(at, 16384, kOtherSeed);
      if (!sendAll(other, piece.data(), piece.size(), 2s)) return;
    }
  });
  auto endingReads = std::async(std::launch::async, [&] {
    End end = End::timeout;
    const Bytes rest = receiveToEnd(ending, end);
    return std::make_pair(rest, end);
  });

  const Bytes sent = patternBytes(0, kEnding, kEndingSeed);
  ASSERT_TRUE(sendAll(ending, sent.data(), sent.size()));
  ASSERT_EQ(::shutdown(ending.get(), SHUT_WR), 0);

  End end = End::timeout;
  const Bytes arrived = receiveToEnd(other, end);
  EXPECT_EQ(arrived.size(), sent.size());
  EXPECT_TRUE(arrived == sent) << "the bytes before the end differ";
  EXPECT_EQ(end, End::eof);

  // No half-close: the relay closes the ending side's connection too, and what reached it
  // of the other side's bytes came in order.
  const auto [rest, endingEnd] = endingReads.get();
  EXPECT_NE(endingEnd, End::timeout);
  EXPECT_TRUE(rest == patternBytes(kEarly, rest.size(), kOtherSeed));
  stopSending.store(true);
  sender.get();
  EXPECT_TRUE(session.client().IsConnected());
}

}  // namespace
}  // namespace vex::faults

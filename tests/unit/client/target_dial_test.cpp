// Completing and dialing a stream's target.
#include "client/target_dial.hpp"

#include "conn/tcp_listener.hpp"

#include "support/run_task.hpp"

#include <gtest/gtest.h>

namespace vex {
namespace {

using namespace std::chrono_literals;

// Checks how a target text is completed and then dials a real listener on the loopback address.
// The dials are coroutines, which runTask runs to their end.
TEST(TargetDialTest, ABarePortMeansThisMachine) {
  EXPECT_EQ(completeTargetHost("8080"), "127.0.0.1:8080");
  EXPECT_EQ(completeTargetHost("[::1]:80"), "[::1]:80");
  EXPECT_EQ(completeTargetHost("10.0.0.5:22"), "10.0.0.5:22");
}

TEST(TargetDialTest, DialsByNetworkKindWithinTheLimit) {
  // Port 0 lets the system choose a free port, so the address to dial is read back from the
  // listener. Nothing accepts: the system completes the connections from the listen queue.
  auto listener = TcpListener::Listen(engine().executor(), "127.0.0.1", "0");
  ASSERT_TRUE(listener.ok());
  const std::string address = listener.value()->Addr().String();
  for (const char* network : {"tcp", "tcp4"}) {
    auto dialled = test::runTask([&] { return dialTarget(network, address, 2s); });
    EXPECT_TRUE(dialled.ok()) << network << ": " << dialled.error().message();
  }
  // The address is an IPv4 one, so a dial restricted to IPv6 must fail.
  auto wrongFamily = test::runTask([&] { return dialTarget("tcp6", address, 0ns); });
  EXPECT_FALSE(wrongFamily.ok());
  auto unknown = test::runTask([&] { return dialTarget("udp", address, 0ns); });
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message(), "dial udp: unknown network udp");
}

}  // namespace
}  // namespace vex

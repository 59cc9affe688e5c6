// Resolving address texts for hole punching: a numeric port must be a port, since the
// system resolver would take it modulo 65536.
#include "client/p2p/socket.hpp"

#include "support/run_task.hpp"

#include <gtest/gtest.h>

namespace vex {
namespace {

TEST(P2PSocketTest, ANumericPortOutsideTheRangeDoesNotResolve) {
  struct Case {
    const char* address;
    int port;  // -1: refused with "resolve udp <address>: invalid port"
  };
  const Case cases[] = {
      {"127.0.0.1:0", 0},      {"127.0.0.1:65535", 65535},    {"127.0.0.1:70824", -1},
      {"127.0.0.1:65536", -1}, {"127.0.0.1:-1", -1},          {"127.0.0.1:+5", -1},
      {"127.0.0.1: 7", -1},    {"127.0.0.1:99999999999", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    auto resolved = test::runTask([&] { return resolveUdpAddr(c.address); });
    if (c.port >= 0) {
      ASSERT_TRUE(resolved.ok()) << resolved.error().message();
      EXPECT_EQ(resolved->port(), c.port);
    } else {
      ASSERT_FALSE(resolved.ok());
      EXPECT_EQ(resolved.error().message(),
                "resolve udp " + std::string(c.address) + ": invalid port");
    }
  }
}

}  // namespace
}  // namespace vex

// The routing check after a network change, against this machine's own routing table: a path
// from loopback to loopback stays; one whose local address the system would not pick, or
// whose destination cannot be routed, is gone.
#include "conn/path_check.hpp"

#include <gtest/gtest.h>

namespace vex {
namespace {

NetAddr tcp(const char* ip, std::uint16_t port) {
  return NetAddr{"tcp", boost::asio::ip::make_address(ip), port};
}

TEST(PathCheckTest, APathIsRoutedOnlyFromTheAddressTheSystemWouldPickNow) {
  const struct {
    const char* name;
    NetAddr local;
    NetAddr remote;
    bool routed;
  } cases[] = {
      {"loopback to loopback", tcp("127.0.0.1", 40000), tcp("127.0.0.1", 8024), true},
      {"an IPv4-mapped local address", tcp("::ffff:127.0.0.1", 40000), tcp("127.0.0.1", 8024),
       true},
      {"a local address the system would not use", tcp("192.0.2.77", 40000), tcp("127.0.0.1", 8024),
       false},
      {"addresses not known", NetAddr{}, tcp("127.0.0.1", 8024), true},
  };
  for (const auto& c : cases) EXPECT_EQ(pathStillRouted(c.local, c.remote), c.routed) << c.name;
}

}  // namespace
}  // namespace vex

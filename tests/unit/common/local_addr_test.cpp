// Local address discovery, with the probe pointed at loopback and the interfaces given, so
// the outcome does not depend on this machine's network.
#include "common/local_addr.hpp"

#include <gtest/gtest.h>

namespace vex {
namespace {

namespace ip = boost::asio::ip;

// make_address throws on malformed text, so a mistyped literal fails the test instead of turning
// into some other address.
ip::address addr(const char* text) {
  return ip::make_address(text);
}

LocalAddrOptions loopbackProbe(std::vector<NetInterface> interfaces = {}) {
  LocalAddrOptions options;
  // Connecting a UDP socket only fixes its peer and local address and sends no packet, so nothing
  // has to listen on this port.
  options.probe = ip::udp::endpoint(addr("127.0.0.1"), 53);
  // The list is captured by copy, so the options can outlive the argument. With the default
  // argument the callback reports no interfaces.
  options.interfaces = [interfaces] { return interfaces; };
  return options;
}

TEST(GetLocalUdpAddrTest, GivesTheProbeSocketsLocalEnd) {
  const auto local = GetLocalUdpAddr(loopbackProbe());
  ASSERT_TRUE(local) << local.error().message();
  EXPECT_EQ(local->address(), addr("127.0.0.1"));
  // The system assigns a free port when an unbound socket is connected, so the number can't be
  // predicted, only that it is not zero.
  EXPECT_NE(local->port(), 0);
}

TEST(GetLocalUdpAddrTest, AProbeThatCannotBeUsedIsAnError) {
  LocalAddrOptions options;
  // The system refuses to connect to the broadcast address without SO_BROADCAST; nothing is
  // sent either way.
  options.probe = ip::udp::endpoint(addr("255.255.255.255"), 53);
  EXPECT_FALSE(GetLocalUdpAddr(options));
}

struct UsefulCase {
  const char* address;
  bool local;
  bool privateRange;
  // Test names show the case by name rather than as raw bytes.
  friend void PrintTo(const UsefulCase& c, std::ostream* os) { *os << c.address; }
};

class UsefulnessTest : public ::testing::TestWithParam<UsefulCase> {};

TEST_P(UsefulnessTest, Classifies) {
  const auto& c = GetParam();
  EXPECT_EQ(IsUsefulLocalIPv4(addr(c.address)), c.local) << c.address;
  EXPECT_EQ(IsUsefulPrivateIPv4(addr(c.address)), c.privateRange) << c.address;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, UsefulnessTest,
    ::testing::Values(UsefulCase{"192.168.1.20", true, true}, UsefulCase{"10.0.0.5", true, true},
                      UsefulCase{"172.16.0.1", true, true},
                      UsefulCase{"172.31.255.254", true, true},
                      UsefulCase{"172.32.0.1", true, false}, UsefulCase{"8.8.8.8", true, false},
                      UsefulCase{"::ffff:10.0.0.5", true, true},
                      UsefulCase{"127.0.0.1", false, false}, UsefulCase{"127.9.9.9", false, false},
                      UsefulCase{"169.254.3.4", false, false},
                      UsefulCase{"224.0.0.251", false, false},
                      UsefulCase{"239.1.1.1", false, false}, UsefulCase{"0.0.0.0", false, false},
                      UsefulCase{"fe80::1", false, false}, UsefulCase{"::1", false, false}));

TEST(GetLocalIPsTest, AUsefulConnectionAddressIsTheWholeAnswer) {
  const std::vector<NetInterface> interfaces = {
      {.name = "eth0", .up = true, .addresses = {addr("10.0.0.5")}}};
  // eth0 also has a private address, yet it is not added to the answer. The mapped form on the
  // next line comes out as plain dotted IPv4.
  EXPECT_EQ(GetLocalIPs(addr("192.168.1.20"), loopbackProbe(interfaces)), "192.168.1.20");
  EXPECT_EQ(GetLocalIPs(addr("::ffff:192.168.1.20"), loopbackProbe(interfaces)), "192.168.1.20");
}

TEST(GetLocalIPsTest, WithoutUsefulConnectionOrProbeReportsPrivateAddressesOfUpInterfaces) {
  const std::vector<NetInterface> interfaces = {
      {.name = "lo",
       .up = true,
       .loopback = true,
       .addresses = {addr("127.0.0.1"), addr("10.9.9.9")}},
      {.name = "wlan0", .up = true, .addresses = {addr("192.168.1.20"), addr("fe80::1")}},
      {.name = "eth0", .up = true, .addresses = {addr("10.0.0.5"), addr("8.8.4.4")}},
      {.name = "eth1", .up = false, .addresses = {addr("10.1.1.1")}},
      {.name = "br0", .up = true, .addresses = {addr("10.0.0.5"), addr("169.254.1.1")}},
  };
  EXPECT_EQ(GetLocalIPs(addr("127.0.0.1"), loopbackProbe(interfaces)), "10.0.0.5,192.168.1.20");
  EXPECT_EQ(GetLocalIPs(std::nullopt, loopbackProbe(interfaces)), "10.0.0.5,192.168.1.20");
  EXPECT_EQ(GetLocalIPs(std::nullopt, loopbackProbe()), "");
}

TEST(SystemInterfacesTest, ListsTheLoopbackInterface) {
  // Without this flag, a list with no loopback interface would skip every check in the loop and
  // still pass.
  bool sawLoopback = false;
  for (const auto& interface : SystemInterfaces()) {
    if (!interface.loopback) continue;
    sawLoopback = true;
    EXPECT_TRUE(interface.up);
    EXPECT_NE(std::find(interface.addresses.begin(), interface.addresses.end(), addr("127.0.0.1")),
              interface.addresses.end());
  }
  EXPECT_TRUE(sawLoopback);
}

}  // namespace
}  // namespace vex

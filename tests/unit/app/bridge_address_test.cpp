// The form a bridge address must have before the dialog stores it.
#include "app/bridge_address.hpp"

#include <gtest/gtest.h>

namespace vex {
namespace {

// Runs a table of addresses through isBridgeAddress and checks each verdict, printing the address
// when one differs.
TEST(BridgeAddress, HostAndPortWithIpv6InBrackets) {
  struct Case {
    const char* address;
    bool valid;
  };
  // Ports 1 and 65535 pass while 0 and 65536 fail. A sign, letter or trailing space after the
  // digits also fails. IPv6 needs brackets because the last colon of ::1:8024 could belong to the
  // host.
  const Case cases[] = {
      {"127.0.0.1:8024", true},  {"nas.example.com:8024", true},
      {"my_host-1:1", true},     {"h:65535", true},
      {"[::1]:8024", true},      {"[2001:db8::7]:443", true},
      {"not-an-address", false}, {"", false},
      {":8024", false},          {"host:", false},
      {"host:0", false},         {"host:65536", false},
      {"host:80a", false},       {"host:+80", false},
      {"::1:8024", false},       {"[::1]", false},
      {"[not-v6]:80", false},    {"[::1:80", false},
      {"host name:80", false},   {"host:80 ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isBridgeAddress(c.address), c.valid) << c.address;
}

}  // namespace
}  // namespace vex

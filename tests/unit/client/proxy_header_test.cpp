// PROXY protocol headers, byte for byte, for the sources a link can name.
#include "client/proxy_header.hpp"

#include <gtest/gtest.h>

namespace vex {
namespace {

namespace ip = boost::asio::ip;

// Checks the two steps that lead to a PROXY header: proxySourceOf turns the remote address text
// and the dialled address into a source, and proxyHeader encodes that source with the dialled
// address as the destination. Version 1 is compared as a text line and version 2 as raw bytes. The
// same dialled address must go to both calls, since it also serves as the source when no remote
// address is given.
NetAddr target(const char* address, std::uint16_t port) {
  return NetAddr{"tcp", ip::make_address(address), port};
}

std::string text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The length is given because the signature holds a zero byte: without it the string would end
// after the first four bytes.
const std::string kV2Signature("\r\n\r\n\0\r\nQUIT\n", 12);

TEST(ProxyHeaderTest, OnlyTheExactVersionWordsAskForAHeader) {
  EXPECT_EQ(proxyVersionOf("V1"), ProxyVersion::v1);
  EXPECT_EQ(proxyVersionOf("V2"), ProxyVersion::v2);
  // Neither case nor blanks are forgiven: "v1" and "V1 " both yield no version.
  for (const char* other : {"v1", "v2", "", "V3", "V1 "}) EXPECT_FALSE(proxyVersionOf(other));
}

TEST(ProxyHeaderTest, VersionOneLines) {
  struct Case {
    std::string remoteAddr;
    NetAddr dialled;
    std::string line;
  };
  // The line names both addresses first and then both ports, source before destination each time.
  // Brackets around an IPv6 source are dropped.
  const Case cases[] = {
      {"1.2.3.4:5678", target("127.0.0.1", 8080), "PROXY TCP4 1.2.3.4 127.0.0.1 5678 8080\r\n"},
      {"[2001:db8::1]:443", target("::1", 80), "PROXY TCP6 2001:db8::1 ::1 443 80\r\n"},
      // Mixed families are written as IPv6 on both sides.
      {"1.2.3.4:5678", target("::1", 80), "PROXY TCP6 ::ffff:1.2.3.4 ::1 5678 80\r\n"},
      // No remote address: the source is the dialled connection's own remote end.
      {"", target("10.0.0.5", 22), "PROXY TCP4 10.0.0.5 10.0.0.5 22 22\r\n"},
      // A port that is not a number counts as 0.
      {"1.2.3.4:http", target("127.0.0.1", 80), "PROXY TCP4 1.2.3.4 127.0.0.1 0 80\r\n"},
      {"1.2.3.4", target("127.0.0.1", 80), "PROXY TCP4 1.2.3.4 127.0.0.1 0 80\r\n"},
      // An address that does not parse leaves the source unknown.
      {"somewhere:80", target("127.0.0.1", 80), "PROXY UNKNOWN\r\n"},
  };
  for (const auto& c : cases) {
    const auto source = proxySourceOf(c.remoteAddr, c.dialled);
    EXPECT_EQ(text(proxyHeader(ProxyVersion::v1, source, c.dialled)), c.line) << c.remoteAddr;
  }
}

TEST(ProxyHeaderTest, VersionTwoIPv4) {
  const NetAddr dialled = target("127.0.0.1", 8080);
  const Bytes header =
      proxyHeader(ProxyVersion::v2, proxySourceOf("1.2.3.4:5678", dialled), dialled);
  // 0x21 is version 2 with the PROXY command, 0x11 is TCP over IPv4, and 0x000c counts the 12
  // bytes that follow: two addresses of 4 bytes and two ports of 2. Ports are big-endian, so 5678
  // is 16 2e. The explicit lengths keep the zero bytes.
  const std::string expected = kV2Signature + std::string("\x21\x11\x00\x0c", 4) +
                               std::string("\x01\x02\x03\x04\x7f\x00\x00\x01", 8) +
                               std::string("\x16\x2e\x1f\x90", 4);
  EXPECT_EQ(text(header), expected);
}

TEST(ProxyHeaderTest, VersionTwoIPv6) {
  const NetAddr dialled = target("::1", 80);
  const Bytes header =
      proxyHeader(ProxyVersion::v2, proxySourceOf("[2001:db8::1]:443", dialled), dialled);
  Bytes expected(kV2Signature.begin(), kV2Signature.end());
  // The length 0x24 is 36: two addresses of 16 bytes and two ports of 2.
  const Bytes rest = {0x21, 0x21, 0x00, 0x24,  // PROXY, TCP6, 36
                      0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,  // source
                      0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,  // destination
                      0x01, 0xbb, 0x00, 0x50};                                     // 443, 80
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(header, expected);
}

TEST(ProxyHeaderTest, VersionTwoUnknownSourceHasNoAddressBlock) {
  const NetAddr dialled = target("127.0.0.1", 80);
  const Bytes header = proxyHeader(ProxyVersion::v2, proxySourceOf("nowhere", dialled), dialled);
  // The family byte and the length are both zero, so the header ends after 16 bytes. This is the
  // binary counterpart of "PROXY UNKNOWN".
  EXPECT_EQ(text(header), kV2Signature + std::string("\x21\x00\x00\x00", 4));
}

}  // namespace
}  // namespace vex

// SOCKS5 addresses: exact wire bytes each way, the zero address for hosts that do not fit
// their type, the text form, and the lenient host:port splitting.
#include "common/socks_addr.hpp"
#include "common/addr_text.hpp"
#include "common/buffer_pool.hpp"

#include <gtest/gtest.h>

namespace vex {
namespace {

namespace ip = boost::asio::ip;

Bytes encode(const Addr& addr) {
  Bytes out(300);
  auto n = addr.Encode(out);
  EXPECT_TRUE(n.ok()) << n.error().message();
  out.resize(n.ok() ? *n : 0);
  EXPECT_EQ(out.size(), addr.EncodedLen());
  return out;
}

struct WireCase {
  const char* name;
  Addr addr;
  Bytes wire;
  // Test names show the case by name rather than as raw bytes.
  friend void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }
};

class AddrWireTest : public ::testing::TestWithParam<WireCase> {};

TEST_P(AddrWireTest, EncodesToAndDecodesFromTheseBytes) {
  const auto& c = GetParam();
  EXPECT_EQ(encode(c.addr), c.wire);
  Addr decoded{.Type = 0};
  ASSERT_FALSE(decoded.Decode(c.wire));
  EXPECT_EQ(decoded.Type, c.addr.Type);
  EXPECT_EQ(decoded.Host, c.addr.Host);
  EXPECT_EQ(decoded.Port, c.addr.Port);
}

INSTANTIATE_TEST_SUITE_P(
    Types, AddrWireTest,
    ::testing::Values(
        WireCase{"IPv4", {kAddrIPv4, "10.0.0.1", 53}, {0x01, 10, 0, 0, 1, 0x00, 0x35}},
        WireCase{"Name", {kAddrDomain, "ab.c", 0x1234}, {0x03, 4, 'a', 'b', '.', 'c', 0x12, 0x34}},
        WireCase{"IPv6",
                 {kAddrIPv6, "2001:db8::1", 443},
                 {0x04, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x01, 0xbb}}),
    [](const auto& info) { return info.param.name; });

TEST(AddrTest, HostsThatDoNotFitTheirTypeEncodeAsTheZeroAddress) {
  const Bytes zeroV4 = {0x01, 0, 0, 0, 0, 0x00, 0x50};
  EXPECT_EQ(encode({kAddrIPv4, "::1", 80}), zeroV4);
  EXPECT_EQ(encode({kAddrIPv4, "example.com", 80}), zeroV4);
  EXPECT_EQ(encode({kAddrIPv4, "", 80}), zeroV4);
  // An unknown type leaves as type 1 with the zero address.
  EXPECT_EQ(encode({7, "10.0.0.1", 80}), zeroV4);

  Bytes zeroV6(19, 0);
  zeroV6[0] = 0x04;
  zeroV6[18] = 0x50;
  EXPECT_EQ(encode({kAddrIPv6, "not an address", 80}), zeroV6);
  // An IPv4 text read as an IP address is its IPv4-mapped form.
  Bytes mapped = zeroV6;
  mapped[11] = mapped[12] = 0xff;
  mapped[13] = 10, mapped[16] = 1;
  EXPECT_EQ(encode({kAddrIPv6, "10.0.0.1", 80}), mapped);
}

TEST(AddrTest, EncodeRefusesWhatWouldCorruptTheBytes) {
  Bytes out(300);
  EXPECT_FALSE(Addr({kAddrDomain, std::string(256, 'a'), 1}).Encode(out).ok());
  EXPECT_TRUE(Addr({kAddrDomain, std::string(255, 'a'), 1}).Encode(out).ok());
  Bytes small(6);
  EXPECT_FALSE(Addr({kAddrIPv4, "1.2.3.4", 1}).Encode(small).ok());
}

TEST(AddrTest, DecodeFailures) {
  Addr addr;
  const Bytes unknownType = {0x02, 1, 2, 3, 4, 0, 80};
  EXPECT_EQ(addr.Decode(unknownType).message(), "decode error");
  const Bytes cutShort = {0x01, 1, 2, 3, 4, 0};
  EXPECT_TRUE(addr.Decode(cutShort).Is(errc::unexpected_eof));
  const Bytes nameCutShort = {0x03, 5, 'a', 'b', 0, 80};
  EXPECT_TRUE(addr.Decode(nameCutShort).Is(errc::unexpected_eof));
}

TEST(AddrTest, StringBracketsHostsWithColons) {
  EXPECT_EQ(Addr({kAddrIPv6, "::1", 80}).String(), "[::1]:80");
  EXPECT_EQ(Addr({kAddrIPv4, "10.0.0.1", 53}).String(), "10.0.0.1:53");
  EXPECT_EQ(Addr({kAddrDomain, "example.com", 8080}).String(), "example.com:8080");
}

TEST(ToSocksAddrTest, GivesTypeOneForEveryAddress) {
  const Addr source = ToSocksAddr(ip::udp::endpoint(ip::make_address("192.168.1.7"), 5000));
  EXPECT_EQ(encode(source), (Bytes{0x01, 0xc0, 0xa8, 0x01, 0x07, 0x13, 0x88}));

  const Addr none = ToSocksAddr(std::nullopt);
  EXPECT_EQ(encode(none), (Bytes{0x01, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(none.Host, "0.0.0.0");

  // IPv6 sources keep their text but encode as 0.0.0.0; IPv4 seen through a dual-stack
  // socket is plain IPv4.
  const Addr v6 = ToSocksAddr(ip::udp::endpoint(ip::make_address("::1"), 9));
  EXPECT_EQ(v6.Type, kAddrIPv4);
  EXPECT_EQ(encode(v6), (Bytes{0x01, 0, 0, 0, 0, 0, 9}));
  const Addr mapped = ToSocksAddr(ip::udp::endpoint(ip::make_address("::ffff:10.1.2.3"), 9));
  EXPECT_EQ(encode(mapped), (Bytes{0x01, 10, 1, 2, 3, 0, 9}));
}

TEST(AddrTextTest, GetIpByAddr) {
  EXPECT_EQ(GetIpByAddr("1.2.3.4:80"), "1.2.3.4");
  EXPECT_EQ(GetIpByAddr("[fe80::1]:80"), "fe80::1");
  EXPECT_EQ(GetIpByAddr("1.2.3.4"), "1.2.3.4");
  EXPECT_EQ(GetIpByAddr("[fe80::1"), "fe80::1");
}

TEST(AddrTextTest, GetPortByAddr) {
  EXPECT_EQ(GetPortByAddr("1.2.3.4:80"), 80);
  EXPECT_EQ(GetPortByAddr("1.2.3.4"), 0);
  EXPECT_EQ(GetPortByAddr("1.2.3.4:http"), 0);
  EXPECT_EQ(GetPortByAddr("1.2.3.4:80x"), 0);
  EXPECT_EQ(GetPortByAddr("1.2.3.4:"), 0);
  EXPECT_EQ(GetPortByAddr("host:+81"), 81);
  // Only the second field counts, so an IPv6 text gives what follows its first colon.
  EXPECT_EQ(GetPortByAddr("[::1]:80"), 0);
  EXPECT_EQ(GetPortByAddr("a:12:34"), 12);
}

}  // namespace
}  // namespace vex

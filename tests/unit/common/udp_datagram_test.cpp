// UDP datagrams: exact header bytes, both meanings of Rsv, header lengths per address type,
// and datagrams that would not fit the read buffer.
#include "common/udp_datagram.hpp"

#include <gtest/gtest.h>

namespace vex {
namespace {

// Checks ReadUDPDatagram on hand-built wire bytes and Write against exact expected ones. The
// layout spelled out here is two bytes of Rsv, high byte first, one of Frag, one of address type,
// then the address, a port with its high byte first, and the data. ReadUDPDatagram moves the
// caller's span past what it consumed, so the read tests look at the remaining input as well as
// the result. The Bytes behind a span must outlive it, which is why each input is a named variable
// or a test parameter.
Bytes bytesOf(std::initializer_list<int> values, std::string_view tail = {}) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

std::string text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(ReadUDPDatagramTest, RsvZeroTakesTheDataToTheEnd) {
  const Bytes wire = bytesOf({0, 0, 0, 1, 10, 0, 0, 1, 0, 0x35}, "abc");
  std::span<const std::uint8_t> input(wire);
  auto datagram = ReadUDPDatagram(input);
  ASSERT_TRUE(datagram.ok()) << datagram.error().message();
  EXPECT_EQ(datagram->Header->Addr->Host, "10.0.0.1");
  EXPECT_EQ(datagram->Header->Addr->Port, 53);
  // Rsv 0 declares no length, so the three bytes after the 10-byte header are all data and nothing
  // is left in the input.
  EXPECT_EQ(text(datagram->Data), "abc");
  EXPECT_TRUE(input.empty());
}

TEST(ReadUDPDatagramTest, NonZeroRsvIsTheDataLengthAndTheRestStaysUnread) {
  // Rsv 0x0002 limits the data to "ab"; the "c" behind it must stay in the input for whoever reads
  // next.
  const Bytes wire = bytesOf({0, 2, 0, 1, 10, 0, 0, 1, 0, 0x35}, "abc");
  std::span<const std::uint8_t> input(wire);
  auto datagram = ReadUDPDatagram(input);
  ASSERT_TRUE(datagram.ok()) << datagram.error().message();
  EXPECT_EQ(text(datagram->Data), "ab");
  EXPECT_EQ(std::string(input.begin(), input.end()), "c");
}

TEST(ReadUDPDatagramTest, NameAndIPv6Headers) {
  // Type 3 with an 11-byte name: 7 + 11 = 18 header bytes before the data.
  const Bytes named = bytesOf({0, 0, 0, 3, 11}, "example.com\x01\xbbxyz");
  // Five bytes are enough to know the header length: for a name, the fifth one holds the length of
  // the name.
  EXPECT_EQ(UDPHeaderLen(std::span(named).first<5>()).value(), 18u);
  std::span<const std::uint8_t> input(named);
  auto datagram = ReadUDPDatagram(input);
  ASSERT_TRUE(datagram.ok()) << datagram.error().message();
  // The port bytes 0x01 0xbb are 1 * 256 + 187 = 443. In the literal, the second escape ends
  // before "xyz" because x is not a hex digit.
  EXPECT_EQ(datagram->Header->Addr->String(), "example.com:443");
  EXPECT_EQ(text(datagram->Data), "xyz");

  Bytes v6 = bytesOf({0, 0, 7, 4});
  // Four prefix bytes, fifteen zeros and a final 1 make the address ::1; with the two port bytes
  // the header is 22 bytes long.
  v6.resize(4 + 15, 0);
  v6.push_back(1);
  const Bytes tail = bytesOf({0, 80}, "d");
  v6.insert(v6.end(), tail.begin(), tail.end());
  // The span is set only after the last insert, since growing the vector can move its storage.
  input = v6;
  datagram = ReadUDPDatagram(input);
  ASSERT_TRUE(datagram.ok()) << datagram.error().message();
  // A non-zero Frag does not make the read fail; it is handed on as it came.
  EXPECT_EQ(datagram->Header->Frag, 7);
  EXPECT_EQ(datagram->Header->Addr->String(), "[::1]:80");
  EXPECT_EQ(text(datagram->Data), "d");
}

struct FailureCase {
  const char* name;
  Bytes wire;
  std::string error;
  // Test names show the case by name rather than as raw bytes.
  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class ReadUDPDatagramFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ReadUDPDatagramFailureTest, Fails) {
  std::span<const std::uint8_t> input(GetParam().wire);
  auto datagram = ReadUDPDatagram(input);
  // ASSERT rather than EXPECT, so that error() is not asked of a result that succeeded.
  ASSERT_FALSE(datagram.ok());
  EXPECT_EQ(datagram.error().message(), GetParam().error);
}

// The header is taken by value and extended, so the total size is the header's own length plus
// dataLen.
Bytes withData(Bytes header, std::size_t dataLen) {
  header.resize(header.size() + dataLen, 'x');
  return header;
}

// An input with no bytes at all gives "EOF", while one that stops inside the prefix, the address
// or the declared data gives "unexpected EOF". The unknown type comes with ten bytes, so its error
// is about the type and not a short input. The case names become part of the test names, so they
// must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ReadUDPDatagramFailureTest,
    ::testing::Values(
        FailureCase{"UnknownType", bytesOf({0, 0, 0, 2, 1, 2, 3, 4, 5, 6}), "addr not support"},
        FailureCase{"Empty", {}, "EOF"},
        FailureCase{"PrefixCutShort", bytesOf({0, 0, 0}), "unexpected EOF"},
        FailureCase{"HeaderCutShort", bytesOf({0, 0, 0, 1, 10, 0}), "unexpected EOF"},
        FailureCase{"DeclaredDataMissing", bytesOf({0, 9, 0, 1, 10, 0, 0, 1, 0, 1}, "ab"),
                    "unexpected EOF"},
        // Header and declared data beyond the 1672-byte buffer: 10 + 1663 bytes.
        FailureCase{"DeclaredTooLarge",
                    withData(bytesOf({0x06, 0x7f, 0, 1, 10, 0, 0, 1, 0, 1}), 1663),
                    "udp datagram too large"},
        FailureCase{"UndeclaredTooLarge", withData(bytesOf({0, 0, 0, 1, 10, 0, 0, 1, 0, 1}), 1663),
                    "udp datagram too large"}),
    [](const auto& info) { return info.param.name; });

TEST(ReadUDPDatagramTest, TheLargestDatagramThatFitsIsRead) {
  // Both ways of delimiting the data are tried at the limit: 1672 - 10 = 1662 bytes, one fewer
  // than in the failing cases. As Rsv, 1662 is split into 0x06 and 0x7e.
  for (const int rsv : {0, 1662}) {
    const Bytes wire =
        withData(bytesOf({rsv >> 8, rsv & 0xff, 0, 1, 10, 0, 0, 1, 0, 1}), kMaxUDPDatagram - 10);
    std::span<const std::uint8_t> input(wire);
    auto datagram = ReadUDPDatagram(input);
    ASSERT_TRUE(datagram.ok()) << datagram.error().message();
    EXPECT_EQ(datagram->Data.size(), kMaxUDPDatagram - 10);
  }
}

TEST(UDPDatagramWriteTest, HeaderAndDataInOnePiece) {
  const UDPDatagram datagram{UDPHeader{0, 0, Addr{kAddrIPv4, "192.168.1.7", 5000}},
                             bytesOf({}, "hi")};
  Bytes out = bytesOf({0xee});  // the datagram is appended after what is already there
  // Write returns an error that tests true on failure, so ASSERT_FALSE means it succeeded.
  ASSERT_FALSE(datagram.Write(out));
  // Port 5000 is 0x1388, written high byte first.
  EXPECT_EQ(out, bytesOf({0xee, 0, 0, 0, 1, 0xc0, 0xa8, 1, 7, 0x13, 0x88}, "hi"));

  // Absent header and absent address both mean Rsv 0, Frag 0 and 0.0.0.0 port 0.
  const Bytes zeroHeader = bytesOf({0, 0, 0, 1, 0, 0, 0, 0, 0, 0});
  Bytes bare;
  // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
  // inside the braces.
  ASSERT_FALSE((UDPDatagram{std::nullopt, {}}.Write(bare)));
  EXPECT_EQ(bare, zeroHeader);
  Bytes headerOnly;
  ASSERT_FALSE(UDPHeader{}.Write(headerOnly));
  EXPECT_EQ(headerOnly, zeroHeader);
}

TEST(UDPDatagramWriteTest, AnAddressThatCannotBeEncodedLeavesTheOutputAsItWas) {
  // A name's length has to fit in one byte, so at most 255; 300 cannot be written.
  const UDPDatagram datagram{UDPHeader{0, 0, Addr{kAddrDomain, std::string(300, 'n'), 1}},
                             bytesOf({}, "x")};
  Bytes out = bytesOf({1, 2});
  EXPECT_TRUE(datagram.Write(out));
  // The two earlier bytes are still alone in the buffer: a failed write must not leave half a
  // header behind them.
  EXPECT_EQ(out, bytesOf({1, 2}));
}

TEST(UDPDatagramWriteTest, WrittenDatagramReadsBack) {
  const UDPDatagram datagram{UDPHeader{0, 0, Addr{kAddrDomain, "host.lan", 8125}},
                             bytesOf({}, "metric:1|c")};
  Bytes wire;
  ASSERT_FALSE(datagram.Write(wire));
  std::span<const std::uint8_t> input(wire);
  auto back = ReadUDPDatagram(input);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(back->Header->Addr->String(), "host.lan:8125");
  EXPECT_EQ(back->Data, datagram.Data);
}

}  // namespace
}  // namespace vex

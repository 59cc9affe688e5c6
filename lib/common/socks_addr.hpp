// SOCKS5 addresses (RFC 1928): the address record that heads every UDP datagram crossing the
// tunnel, with its wire form (big-endian port) and its text form.
#pragma once

#include "common/result.hpp"

#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vex {

inline constexpr std::uint8_t kAddrIPv4 = 1;
inline constexpr std::uint8_t kAddrDomain = 3;
inline constexpr std::uint8_t kAddrIPv6 = 4;

struct Addr {
  std::uint8_t Type = kAddrIPv4;
  std::string Host;  // dotted IPv4, IPv6 text, or a name
  std::uint16_t Port = 0;

  // Bytes of the wire form: 7 (IPv4), 4 + name length (name) or 19 (IPv6). An unknown type
  // is written as an IPv4 address.
  std::size_t EncodedLen() const;

  // Writes the wire form into the front of `buffer` and returns the bytes used. A host that
  // does not read as an address of its type is written as the zero address. Fails when the
  // buffer is too small or a name is longer than its one length byte can say.
  Result<std::size_t> Encode(std::span<std::uint8_t> buffer) const;

  // Reads the wire form from the front of `bytes`; "decode error" for an unknown type,
  // "unexpected EOF" when the bytes end inside the address.
  Error Decode(std::span<const std::uint8_t> bytes);

  // "host:port", with a host containing a colon in brackets ("[::1]:80").
  std::string String() const;
};

// The SOCKS form of a UDP source: always type 1 (IPv4), so an IPv6 source encodes as
// 0.0.0.0. An IPv4 source seen through a dual-stack socket (::ffff:a.b.c.d) counts as the
// IPv4 address it is. No address gives 0.0.0.0 port 0.
Addr ToSocksAddr(const std::optional<boost::asio::ip::udp::endpoint>& address);

}  // namespace vex

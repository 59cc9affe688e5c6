// UDP datagrams as they cross the tunnel: the SOCKS5 UDP request header (RFC 1928 section 7,
// big-endian) followed by the data. On reading, a non-zero `Rsv` is the count of data bytes
// after the header; zero means the data runs to the end of the input.
#pragma once

#include "common/buffer_pool.hpp"
#include "common/socks_addr.hpp"

#include <optional>
#include <span>

namespace vex {

// Header and data together must fit the UDP buffer that datagrams are read through.
inline constexpr std::size_t kMaxUDPDatagram = kUdpBufferSize;

struct UDPHeader {
  std::uint16_t Rsv = 0;
  std::uint8_t Frag = 0;
  std::optional<vex::Addr> Addr;  // absent: written as 0.0.0.0 port 0

  // Appends the header to `out` in one piece.
  Error Write(Bytes& out) const;
};

struct UDPDatagram {
  std::optional<UDPHeader> Header;  // absent: Rsv 0, Frag 0, no address
  Bytes Data;

  // Appends header and data to `out` in one piece, ready to go out as one write.
  Error Write(Bytes& out) const;
};

// Header length, counted from the first byte of Rsv, from the first five bytes of a datagram
// (Rsv, Frag, the address type and the byte after it); "addr not support" for an address
// type other than 1, 3 or 4.
Result<std::size_t> UDPHeaderLen(std::span<const std::uint8_t, 5> first);

// Reads one datagram from the front of `input` and leaves the bytes after it there (with
// Rsv 0 it takes everything). Input that ends early gives "EOF" when nothing at all is left
// for a step and "unexpected EOF" when some of it is; a datagram larger than kMaxUDPDatagram
// is refused with "udp datagram too large" rather than read.
Result<UDPDatagram> ReadUDPDatagram(std::span<const std::uint8_t>& input);

}  // namespace vex

// SOCKS5 address encoding, decoding and text form.
#include "common/socks_addr.hpp"

#include "common/addr_text.hpp"

#include <algorithm>

namespace vex {
namespace {

namespace ip = boost::asio::ip;

constexpr std::size_t kPortLen = 2;

// The 16 bytes of an IP address text: an IPv4 text becomes its IPv4-mapped form, anything
// unparsable all zeros.
ip::address_v6::bytes_type ipv6Bytes(const std::string& host) {
  // The error_code overload makes text that does not parse come back as an error instead of an
  // exception, so a name in Host ends as zeros.
  error_code ec;
  const ip::address address = ip::make_address(host, ec);
  if (ec) return {};
  if (address.is_v4()) return ip::make_address_v6(ip::v4_mapped, address.to_v4()).to_bytes();
  return address.to_v6().to_bytes();
}

// Stricter than ipv6Bytes: only dotted IPv4 text parses, so IPv6 text gives four zero bytes.
// ToSocksAddr relies on this for its IPv6 sources.
ip::address_v4::bytes_type ipv4Bytes(const std::string& host) {
  error_code ec;
  const ip::address_v4 address = ip::make_address_v4(host, ec);
  if (ec) return {};
  return address.to_bytes();
}

}  // namespace

std::size_t Addr::EncodedLen() const {
  switch (Type) {
    case kAddrDomain:
      // Type byte, length byte, name, port: "example.com" with its 11 characters takes 1 + 1 + 11
      // + 2 = 15 bytes.
      return 1 + 1 + Host.size() + kPortLen;
    case kAddrIPv6:
      return 1 + 16 + kPortLen;
    default:
      return 1 + 4 + kPortLen;
  }
}

Result<std::size_t> Addr::Encode(std::span<std::uint8_t> buffer) const {
  // A longer name would have its length byte wrap and corrupt every byte after it.
  if (Type == kAddrDomain && Host.size() > 255) {
    return Error::Message("domain name too long: " + std::to_string(Host.size()) + " bytes");
  }
  const std::size_t length = EncodedLen();
  // The writes below go through an unchecked iterator, so this single test must come before them;
  // it also means a failed call leaves the buffer untouched.
  if (buffer.size() < length) return Error::Message("buffer too small for address");

  auto out = buffer.begin();
  switch (Type) {
    case kAddrDomain:
      *out++ = kAddrDomain;
      *out++ = static_cast<std::uint8_t>(Host.size());
      out = std::copy(Host.begin(), Host.end(), out);
      break;
    case kAddrIPv6: {
      *out++ = kAddrIPv6;
      const auto bytes = ipv6Bytes(Host);
      out = std::copy(bytes.begin(), bytes.end(), out);
      break;
    }
    default: {
      *out++ = kAddrIPv4;
      // Unknown types included: they leave as IPv4 with the zero address.
      const auto bytes = Type == kAddrIPv4 ? ipv4Bytes(Host) : ip::address_v4::bytes_type{};
      out = std::copy(bytes.begin(), bytes.end(), out);
      break;
    }
  }
  *out++ = static_cast<std::uint8_t>(Port >> 8);
  *out++ = static_cast<std::uint8_t>(Port & 0xff);
  return length;
}

// Type, Host and Port are assigned only after every length check has passed, so a failed decode
// leaves the record as it was. Bytes after the port are ignored, and the caller can find where the
// address ended from EncodedLen.
Error Addr::Decode(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return errc::unexpected_eof;
  const std::uint8_t type = bytes[0];
  std::size_t hostLen = 0;
  std::size_t hostStart = 1;
  switch (type) {
    case kAddrIPv4:
      hostLen = 4;
      break;
    case kAddrIPv6:
      hostLen = 16;
      break;
    case kAddrDomain:
      // The length byte has to be present before it can be read; the general check further down
      // comes too late for that.
      if (bytes.size() < 2) return errc::unexpected_eof;
      hostLen = bytes[1];
      hostStart = 2;
      break;
    default:
      return Error::Message("decode error");
  }
  // Covers host and port together, so the subspans below stay in range. A name of length 11 needs
  // 2 + 11 + 2 = 15 bytes; a name of length 0 passes and gives an empty Host.
  if (bytes.size() < hostStart + hostLen + kPortLen) return errc::unexpected_eof;

  const auto host = bytes.subspan(hostStart, hostLen);
  if (type == kAddrIPv4) {
    ip::address_v4::bytes_type raw;
    std::copy(host.begin(), host.end(), raw.begin());
    Host = ip::address_v4(raw).to_string();
  } else if (type == kAddrIPv6) {
    ip::address_v6::bytes_type raw;
    std::copy(host.begin(), host.end(), raw.begin());
    Host = ip::address_v6(raw).to_string();
  } else {
    Host.assign(host.begin(), host.end());
  }
  Type = type;
  const auto port = bytes.subspan(hostStart + hostLen, kPortLen);
  // Big-endian: the bytes 0x01 0xBB give 256 + 187 = 443.
  Port = static_cast<std::uint16_t>((port[0] << 8) | port[1]);
  return {};
}

std::string Addr::String() const {
  return JoinHostPort(Host, Port);
}

Addr ToSocksAddr(const std::optional<ip::udp::endpoint>& address) {
  if (!address) return Addr{kAddrIPv4, "0.0.0.0", 0};
  ip::address host = address->address();
  if (host.is_v6() && host.to_v6().is_v4_mapped()) {
    host = ip::make_address_v4(ip::v4_mapped, host.to_v6());
  }
  // For a plain IPv6 source Host still holds the IPv6 text, so String shows the real address while
  // Encode writes zeros.
  return Addr{kAddrIPv4, host.to_string(), address->port()};
}

}  // namespace vex

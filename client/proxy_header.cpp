// PROXY protocol header writing.
#include "client/proxy_header.hpp"

#include "conn/host_port.hpp"

#include <array>
#include <charconv>

namespace vex {
namespace {

namespace ip = boost::asio::ip;

// Builds the header that tells the receiving end where a forwarded connection came from, in the
// text or the binary form of the PROXY protocol. proxySourceOf turns an address text into a
// source, and proxyHeader hands that to the writer of the chosen version. A text whose address
// does not parse gives a source without an IP, for which both writers emit their "unknown" form. A
// header holds addresses of one family, so a mixed pair is written as IPv6.
constexpr std::array<std::uint8_t, 12> kV2Signature = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D,
                                                       0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};
constexpr std::uint8_t kV2Proxy = 0x21;  // version 2, command PROXY
constexpr std::uint8_t kV2Unspecified = 0x00;
constexpr std::uint8_t kV2Tcp4 = 0x11;
constexpr std::uint8_t kV2Tcp6 = 0x21;

// Gives 0 unless the whole text is a decimal number up to 65535: "", "80x" and "70000" all give 0.
// A bad port thus does not discard the address beside it.
std::uint16_t portOf(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > 65535) return 0;
  return static_cast<std::uint16_t>(value);
}

std::optional<ip::address> addressOf(std::string_view text) {
  boost::system::error_code ec;
  auto address = ip::make_address(text, ec);
  if (ec) return std::nullopt;
  return address;
}

ip::address_v6 asV6(const ip::address& address) {
  return address.is_v6() ? address.to_v6() : ip::make_address_v6(ip::v4_mapped, address.to_v4());
}

// Turns an IPv4-mapped IPv6 address back into plain IPv4, so that an IPv4 peer seen through a
// dual-stack socket is announced as IPv4.
ip::address unmapped(const ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return ip::make_address_v4(ip::v4_mapped, address.to_v6());
  }
  return address;
}

void appendText(Bytes& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// Big-endian, as every number of the binary form.
void appendU16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

template <class Bytes16or4>
void appendRaw(Bytes& out, const Bytes16or4& raw) {
  out.insert(out.end(), raw.begin(), raw.end());
}

Bytes v1Header(const ProxySource& source, const NetAddr& destination) {
  Bytes out;
  if (!source.ip) {
    appendText(out, "PROXY UNKNOWN\r\n");
    return out;
  }
  ip::address from = unmapped(*source.ip);
  ip::address to = unmapped(destination.ip);
  const bool v4 = from.is_v4() && to.is_v4();
  if (!v4) {
    // At least one side is IPv6 here; asV6 maps an IPv4 side and leaves an IPv6 one as it is.
    from = asV6(from);
    to = asV6(to);
  }
  appendText(out, v4 ? "PROXY TCP4 " : "PROXY TCP6 ");
  appendText(out, from.to_string() + " " + to.to_string() + " " + std::to_string(source.port) +
                      " " + std::to_string(destination.port) + "\r\n");
  return out;
}

Bytes v2Header(const ProxySource& source, const NetAddr& destination) {
  Bytes out(kV2Signature.begin(), kV2Signature.end());
  out.push_back(kV2Proxy);
  if (!source.ip) {
    out.push_back(kV2Unspecified);
    appendU16(out, 0);  // no address block
    return out;
  }
  const ip::address from = unmapped(*source.ip);
  const ip::address to = unmapped(destination.ip);
  if (from.is_v4() && to.is_v4()) {
    out.push_back(kV2Tcp4);
    // The length counts what follows it: two addresses of 4 bytes and two ports of 2 bytes, 4 + 4
    // + 2 + 2 = 12.
    appendU16(out, 12);
    appendRaw(out, from.to_v4().to_bytes());
    appendRaw(out, to.to_v4().to_bytes());
  } else {
    out.push_back(kV2Tcp6);
    // Two addresses of 16 bytes and two ports of 2 bytes: 16 + 16 + 2 + 2 = 36.
    appendU16(out, 36);
    appendRaw(out, asV6(from).to_bytes());
    appendRaw(out, asV6(to).to_bytes());
  }
  // The ports close the address block in both families and are already part of the lengths above.
  appendU16(out, source.port);
  appendU16(out, destination.port);
  return out;
}

}  // namespace

std::optional<ProxyVersion> proxyVersionOf(std::string_view protoVersion) {
  // The match is exact, so "v1" in lower case gives no version.
  if (protoVersion == "V1") return ProxyVersion::v1;
  if (protoVersion == "V2") return ProxyVersion::v2;
  return std::nullopt;
}

ProxySource proxySourceOf(std::string_view remoteAddr, const NetAddr& targetRemote) {
  if (remoteAddr.empty()) return ProxySource{targetRemote.ip, targetRemote.port};
  // "host:port", with an IPv6 host in brackets; otherwise the text up to the first colon is
  // the address and the text up to the next one the port.
  if (auto split = SplitHostPort(remoteAddr)) {
    // A host that is a name rather than an IP literal leaves the source without an IP, though its
    // port is kept.
    return ProxySource{addressOf(split->host), portOf(split->port)};
  }
  const std::size_t colon = remoteAddr.find(':');
  // Without a colon, substr takes the whole text as the address and the port stays 0.
  ProxySource source{addressOf(remoteAddr.substr(0, colon)), 0};
  if (colon != std::string_view::npos) {
    const std::string_view rest = remoteAddr.substr(colon + 1);
    // For a remainder such as "80:90" the port is 80; without a second colon the whole remainder
    // is parsed.
    source.port = portOf(rest.substr(0, rest.find(':')));
  }
  return source;
}

Bytes proxyHeader(ProxyVersion version, const ProxySource& source, const NetAddr& destination) {
  return version == ProxyVersion::v1 ? v1Header(source, destination)
                                     : v2Header(source, destination);
}

}  // namespace vex

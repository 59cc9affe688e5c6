// PROXY protocol headers (versions 1 and 2, command PROXY, TCP over IPv4 or IPv6) that tell a
// target who the outside party of a relayed connection is.
#pragma once

#include "common/buffer_pool.hpp"
#include "conn/net_addr.hpp"

#include <optional>
#include <string_view>

namespace vex {

enum class ProxyVersion { v1, v2 };

// "V1" or "V2" exactly; anything else (lower case included) asks for no header.
std::optional<ProxyVersion> proxyVersionOf(std::string_view protoVersion);

// The source named by a link's remote address ("1.2.3.4:5678", "[2001:db8::1]:443"), or the
// target connection's own remote address when the text is empty. An address that does not
// parse gives no source, and a port that is not a number gives port 0.
struct ProxySource {
  std::optional<boost::asio::ip::address> ip;
  std::uint16_t port = 0;
};
ProxySource proxySourceOf(std::string_view remoteAddr, const NetAddr& targetRemote);

// The header bytes. The family is TCP over IPv4 when the source address is IPv4, otherwise
// TCP over IPv6; when source and destination differ in family both are written as IPv6 (an
// IPv4 address in its mapped form). A missing source gives the protocol's "unknown" form.
Bytes proxyHeader(ProxyVersion version, const ProxySource& source, const NetAddr& destination);

}  // namespace vex

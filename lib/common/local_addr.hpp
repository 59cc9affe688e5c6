// Discovery of this machine's own addresses: the local end of a UDP probe towards a public
// address (which shows the interface and port the system would use), and the address list
// that the session reports to the server.
#pragma once

#include "common/net_interfaces.hpp"
#include "common/result.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/udp.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vex {

struct LocalAddrOptions {
  // Where the probe socket is "connected" to. Connecting a UDP socket sends nothing; it only
  // makes the system pick the outgoing interface and a local port. Any public IPv4 address
  // with port 53 serves; tests use a loopback address.
  boost::asio::ip::udp::endpoint probe{boost::asio::ip::make_address_v4("8.8.8.8"), 53};
  // The interface list; replaceable so the address report can be checked against a known
  // set of interfaces.
  std::function<std::vector<NetInterface>()> interfaces = SystemInterfaces;
};

// The local end of a probe socket, or the first failure of opening, connecting, reading the
// local end or closing it.
Result<boost::asio::ip::udp::endpoint> GetLocalUdpAddr(const LocalAddrOptions& options = {});

// An IPv4 address (or its IPv4-mapped IPv6 form) that is not loopback, link-local,
// unspecified or multicast.
bool IsUsefulLocalIPv4(const boost::asio::ip::address& address);
// A useful local IPv4 address in one of the private ranges of RFC 1918.
bool IsUsefulPrivateIPv4(const boost::asio::ip::address& address);

// The local address text that answers the server's "rlip": the connection's own local IP
// when it is useful, else the probe's, else every private address of the interfaces that are
// up and not loopback, sorted and joined with ",". Never fails; may be empty.
std::string GetLocalIPs(const std::optional<boost::asio::ip::address>& connectionIp,
                        const LocalAddrOptions& options = {});

}  // namespace vex

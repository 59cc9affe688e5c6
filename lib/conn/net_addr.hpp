// A network address as streams report it: the network's name and an IP endpoint.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <string>

namespace vex {

struct NetAddr {
  std::string network;  // "tcp", "udp", ...; empty when the address is unknown
  boost::asio::ip::address ip;
  std::uint16_t port = 0;

  // "ip:port", with an IPv6 address in brackets ("[::1]:80").
  std::string String() const;
};

}  // namespace vex

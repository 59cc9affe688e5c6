// The UDP socket operations of hole punching: resolving and binding address texts, address
// texts of endpoints, and receiving under a time limit.
#pragma once

#include "common/result.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <memory>
#include <string>

namespace vex {

namespace asio = boost::asio;
using udp = asio::ip::udp;
using UdpSocketPtr = std::shared_ptr<udp::socket>;

// Resolves "host:port" as a UDP address, preferring an IPv4 address when the host has both
// kinds; an empty host means every local IPv4 address.
asio::awaitable<Result<udp::endpoint>> resolveUdpAddr(std::string address);

// "ip:port", with an IPv6 address in brackets: the form in which senders are compared with
// the addresses that replies and probes name.
std::string udpAddrText(const udp::endpoint& endpoint);

// A UDP socket bound to the resolved address, made on the calling task's executor.
asio::awaitable<Result<UdpSocketPtr>> newUdpConnByAddr(std::string address);

struct Datagram {
  std::size_t size = 0;
  udp::endpoint sender;
};

// Receives one datagram into `buffer` (a longer one is cut to the buffer's size). Fails with
// an "i/o timeout" error naming the socket once `deadline` has passed.
asio::awaitable<Result<Datagram>> receiveUntil(udp::socket& socket, asio::mutable_buffer buffer,
                                               std::chrono::steady_clock::time_point deadline);

asio::awaitable<Error> sendTo(udp::socket& socket, asio::const_buffer payload,
                              udp::endpoint target);

}  // namespace vex

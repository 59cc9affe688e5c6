// Receiving and sending UDP datagrams several at a time where the system can (recvmmsg and
// sendmmsg on Linux: one system call per batch), one call per datagram elsewhere. The calls
// never wait: the socket is non-blocking and a full or empty socket is reported as
// asio::error::would_block. One file per system, chosen by the build.
#pragma once

#include "common/error.hpp"

#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <span>

namespace vex::kcp {

namespace asio = boost::asio;

struct ReceivedDatagram {
  asio::ip::udp::endpoint from;
  std::size_t size = 0;
  bool truncated = false;  // longer than its slot: the slot holds only a part
};

struct BatchOutcome {
  std::size_t count = 0;  // datagrams received or sent
  error_code error;       // set only when count is 0
};

// Receives up to `received.size()` datagrams that are waiting, datagram i into
// `storage[i * slotSize, (i + 1) * slotSize)`.
BatchOutcome receiveDatagrams(asio::ip::udp::socket& socket, std::span<std::uint8_t> storage,
                              std::size_t slotSize, std::span<ReceivedDatagram> received);

// Sends datagrams to `to`, their sizes given in order and their bytes packed one after another
// in `bytes`; stops at the first that the system refuses, whose error comes back when it was
// the first of all.
BatchOutcome sendDatagrams(asio::ip::udp::socket& socket, const asio::ip::udp::endpoint& to,
                           std::span<const std::uint8_t> bytes, std::span<const std::size_t> sizes);

}  // namespace vex::kcp

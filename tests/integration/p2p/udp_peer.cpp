// The scripted UDP party.
#include "udp_peer.hpp"

#include <boost/system/system_error.hpp>

#include <poll.h>

#include <algorithm>

namespace vex::test {

UdpPeer::UdpPeer(std::uint16_t port, std::string_view host) : socket_(io_) {
  socket_.open(udp::v4());
  socket_.bind(udp::endpoint(asio::ip::make_address_v4(host), port));
}

std::string UdpPeer::address() const {
  return endpoint().address().to_string() + ":" + std::to_string(port());
}

void UdpPeer::sendTo(std::string_view payload, const udp::endpoint& to) {
  socket_.send_to(asio::buffer(payload.data(), payload.size()), to);
}

std::optional<ReceivedDatagram> UdpPeer::receiveFrom(const udp::endpoint& sender,
                                                     std::chrono::milliseconds limit) {
  // The deadline is fixed once, so skipped datagrams from other senders use up the limit instead
  // of restarting it.
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    // Clamped because poll takes a negative timeout as no limit; at zero, datagrams already queued
    // are still read.
    auto datagram = receive(std::max(left, std::chrono::milliseconds(0)));
    if (!datagram || datagram->sender == sender) return datagram;
  }
}

std::optional<ReceivedDatagram> UdpPeer::receive(std::chrono::milliseconds limit) {
  pollfd waiting{socket_.native_handle(), POLLIN, 0};
  // The blocking receive_from below has no time limit, so poll does the waiting; a poll error also
  // gives nothing.
  if (::poll(&waiting, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
  std::array<char, 2048> buffer{};
  ReceivedDatagram datagram;
  const std::size_t n = socket_.receive_from(asio::buffer(buffer), datagram.sender);
  datagram.payload.assign(buffer.data(), n);
  return datagram;
}

std::uint16_t freeUdpPort() {
  // The temporary's socket closes on return, so the caller can bind the port, but nothing reserves
  // it.
  return UdpPeer().port();
}

Rendezvous::Rendezvous() {
  for (;;) {
    auto first = std::make_unique<UdpPeer>();
    // 65533 still leaves room for 65534 and 65535; from 65534, adding 2 would wrap to 0, which
    // binds an arbitrary port.
    if (first->port() > 65533) continue;
    try {
      auto second = std::make_unique<UdpPeer>(first->port() + 1);
      auto third = std::make_unique<UdpPeer>(first->port() + 2);
      // Reached only with all three bound; a failed bind releases this round's sockets before the
      // next try.
      ports = {std::move(first), std::move(second), std::move(third)};
      return;
    } catch (const boost::system::system_error&) {
      // One of the neighbours is taken (or the first port is the last one): try elsewhere.
    }
  }
}

}  // namespace vex::test

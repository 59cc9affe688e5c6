// Punching a UDP hole towards a visitor: registration at the server's three rendezvous
// ports, their replies naming the visitor's public address, and the probing that finds a
// working path. The result is a fresh socket on the same local address, ready for the
// visitor's KCP session.
#pragma once

#include "client/p2p/options.hpp"
#include "client/p2p/socket.hpp"

#include <cstddef>
#include <string>

namespace vex {

struct PunchedPath {
  udp::endpoint visitor;  // the address whose answer proved the path
  UdpSocketPtr socket;    // bound to the local address the probes went out from
};

// The longest password taken from a request: the registration payload (the password and 10
// bytes of framing) must fit one datagram that no path fragments, and a password of the
// server's making is far shorter.
inline constexpr std::size_t kMaxP2PPassword = 1024;

// The whole setup with `role` as this side's role word. Failures are logged where they
// happen and returned; a password longer than kMaxP2PPassword fails before anything is sent.
asio::awaitable<Result<PunchedPath>> handleP2PUdp(std::string local, std::string rendezvous,
                                                  std::string password, std::string role,
                                                  P2POptions options);

// Sends the registration payload (password and role as a word list) to the rendezvous
// address with its port moved by `n`.
asio::awaitable<Error> getRemoteAddressFromServer(std::string rendezvous, UdpSocketPtr socket,
                                                  std::string password, std::string role, int n);

}  // namespace vex

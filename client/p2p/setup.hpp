// Punching a UDP hole towards a visitor: registration at the server's three rendezvous
// ports, their replies naming the visitor's public address, and the probing that finds a
// working path. The result is a fresh socket on the same local address, ready for the
// visitor's KCP session.
#pragma once

#include "client/p2p/options.hpp"
#include "client/p2p/socket.hpp"

#include <string>

namespace vex {

struct PunchedPath {
  std::string visitor;  // the visitor's address as the probes reached it ("ip:port")
  UdpSocketPtr socket;  // bound to the local address the probes went out from
};

// The whole setup with `role` as this side's role word. Failures are logged where they
// happen and returned.
asio::awaitable<Result<PunchedPath>> handleP2PUdp(std::string local, std::string rendezvous,
                                                  std::string password, std::string role,
                                                  P2POptions options);

// Sends the registration payload (password and role as a word list) to the rendezvous
// address with its port moved by `n`.
asio::awaitable<Error> getRemoteAddressFromServer(std::string rendezvous, UdpSocketPtr socket,
                                                  std::string password, std::string role, int n);

}  // namespace vex

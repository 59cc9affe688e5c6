// The probing phase of hole punching: probes towards the visitor's public address, as the
// three rendezvous replies name it, while the socket listens for the visitor's probes.
#pragma once

#include "client/p2p/options.hpp"
#include "client/p2p/socket.hpp"

#include <string>

namespace vex {

// Probes the visitor, whose public address the three replies name, while listening on the
// socket; gives the address of the sender whose answer made it through, which is where the
// visitor's KCP session will come from.
asio::awaitable<Result<udp::endpoint>> sendP2PTestMsg(UdpSocketPtr socket, std::string r0,
                                                      std::string r1, std::string r2,
                                                      P2POptions options);

}  // namespace vex

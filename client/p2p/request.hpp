// Serving one peer-to-peer request of the server: punch a UDP hole towards the visitor, then
// serve the visitor's KCP session with a multiplexer whose streams go to the stream handler.
#pragma once

#include "client/logger.hpp"
#include "client/p2p/options.hpp"
#include "client/stream_gate.hpp"

#include <boost/asio/awaitable.hpp>

#include <string>

namespace vex {

// Runs on a task of its own for one request: the local UDP address ("ip:port"), the
// server's rendezvous address and the request's password. Returns once the visitor's
// multiplexer has closed or the setup has failed (reported through `log`); the session
// that received the request goes on either way. The visitor's streams pass the session's
// `gate`.
boost::asio::awaitable<void> newUdpConn(std::string localAddr, std::string rendezvous,
                                        std::string password, SessionLog log, StreamGatePtr gate,
                                        P2POptions options = {});

}  // namespace vex

// The hand-off of a peer-to-peer request from the signal loop.
#pragma once

#include "client/logger.hpp"

#include <boost/asio/awaitable.hpp>

#include <string>

namespace vex {

// Serves one peer-to-peer request: the local UDP address, the server's rendezvous address
// and the request's password. This build does not punch holes yet, so the request is
// reported and dropped; the session itself goes on.
boost::asio::awaitable<void> newUdpConn(std::string localAddr, std::string rendezvous,
                                        std::string password, SessionLog log);

}  // namespace vex

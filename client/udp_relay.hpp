// The UDP mode of a tunnel stream: datagrams to and from local targets through one local UDP
// socket. From the server, one read of the stream is one datagram record; towards the
// server, each record carries a length prefix and goes out in one write.
#pragma once

#include "client/logger.hpp"
#include "conn/stream.hpp"

namespace vex {

asio::awaitable<void> handleUdp(StreamPtr stream, SessionLog log);

}  // namespace vex

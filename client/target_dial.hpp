// Dialing a stream's target: the network kind of its link, an optional time limit, and a
// bare port meaning a port on this machine.
#pragma once

#include "conn/tcp_stream.hpp"

#include <chrono>
#include <string>

namespace vex {

// "8080" becomes "127.0.0.1:8080"; a host with a port is kept as it is.
std::string completeTargetHost(std::string host);

// Dials `host` ("host:port") over `network` ("tcp", "tcp4" or "tcp6"); a limit of zero means
// none.
asio::awaitable<Result<StreamPtr>> dialTarget(std::string network, std::string host,
                                              std::chrono::nanoseconds limit);

}  // namespace vex

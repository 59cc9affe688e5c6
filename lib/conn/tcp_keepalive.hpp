// TCP keep-alive and the user time-out on a connected socket, so that a connection whose path
// has silently died fails within a bounded time instead of after the system's defaults (hours
// for an idle connection, many minutes for unacknowledged data). One file per operating system.
#pragma once

#include "common/error.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <chrono>

namespace vex {

struct TcpKeepAlive {
  std::chrono::seconds idle{10};                 // quiet time before the first probe
  std::chrono::seconds interval{5};              // between probes
  int probes = 3;                                // unanswered probes before the connection fails
  std::chrono::milliseconds userTimeout{30000};  // longest wait for sent data to be acknowledged
};

// Applies `options` to `socket`; where the system has no user time-out, keep-alive alone.
Error setTcpKeepAlive(boost::asio::ip::tcp::socket& socket, const TcpKeepAlive& options);

}  // namespace vex

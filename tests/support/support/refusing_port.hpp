// A loopback port that refuses connections, for tests of what a refused dial does.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <string>

namespace vex::test {

// Bound and never listening: a connection to it is refused, and while this lives no other
// program can listen there. A port that was bound and released, or a closed listener's, is
// free again, and another program's listener may take it before the dial that was to fail.
class RefusingPort {
 public:
  RefusingPort();

  std::uint16_t port() const { return port_; }
  // 127.0.0.1:port.
  std::string address() const;

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  std::uint16_t port_ = 0;
};

}  // namespace vex::test

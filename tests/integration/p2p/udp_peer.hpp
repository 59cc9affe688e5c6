// A scripted UDP party for hole-punching tests: a loopback socket that the test thread
// drives directly, sending datagrams and receiving them with a time limit.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vex::test {

namespace asio = boost::asio;
using udp = asio::ip::udp;

struct ReceivedDatagram {
  std::string payload;
  udp::endpoint sender;
};

class UdpPeer {
 public:
  // Binds host:port (0: a port the system picks); throws when the port is taken. Any
  // 127.x.y.z host is a loopback address of its own: another host to the one under test.
  explicit UdpPeer(std::uint16_t port = 0, std::string_view host = "127.0.0.1");

  udp::endpoint endpoint() const { return socket_.local_endpoint(); }
  std::uint16_t port() const { return endpoint().port(); }
  std::string address() const;  // "host:port"

  void sendTo(std::string_view payload, const udp::endpoint& to);
  // The next datagram, or nothing once `limit` has passed without one.
  std::optional<ReceivedDatagram> receive(std::chrono::milliseconds limit);
  // The same, skipping datagrams from anyone but `sender`: other tests running at the same
  // time may probe ports near this one.
  std::optional<ReceivedDatagram> receiveFrom(const udp::endpoint& sender,
                                              std::chrono::milliseconds limit);

 private:
  asio::io_context io_;
  udp::socket socket_;
};

// A 127.0.0.1 port that was free a moment ago.
std::uint16_t freeUdpPort();

// Three rendezvous ports in a row, as the server offers them.
struct Rendezvous {
  Rendezvous();
  std::string address() const { return ports[0]->address(); }
  std::array<std::unique_ptr<UdpPeer>, 3> ports;
};

inline udp::endpoint loopback(std::uint16_t port) {
  return udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
}

}  // namespace vex::test

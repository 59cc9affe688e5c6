// A public UDP port of the server: every outside peer (source address) gets one "udp5"
// tunnel stream. A datagram from the peer goes into its stream as one record addressed to
// the target; every length-prefixed record coming back is unwrapped and its data sent to
// the peer from this port.
#pragma once

#include "conn/net_addr.hpp"
#include "testserver/tunnel_stream.hpp"

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/strand.hpp>

#include <map>
#include <string_view>

namespace vex::testserver {

class UdpPublic : public std::enable_shared_from_this<UdpPublic> {
  struct Private {};

 public:
  // Binds `host`:`port` and serves until Close. Each stream's Link is `link` with
  // `RemoteAddr` set to the peer's address; `link.Host` names the target of every record.
  static Result<std::shared_ptr<UdpPublic>> Open(asio::any_io_executor executor,
                                                 std::string_view host, std::string_view port,
                                                 Link link, StreamOpener open);

  UdpPublic(Private, asio::any_io_executor executor, Link link, StreamOpener open);

  NetAddr Addr() const { return addr_; }
  // Closes the port and every peer's stream; any thread.
  void Close();

 private:
  using udp = asio::ip::udp;

  asio::awaitable<void> receive();
  // Gives the peer's stream, opening one for a new peer; null when none could be opened.
  asio::awaitable<StreamPtr> streamFor(const udp::endpoint& peer);
  asio::awaitable<void> answer(udp::endpoint peer, StreamPtr stream);

  // The socket, the peer table and every task of this port run on this one strand.
  asio::strand<asio::any_io_executor> strand_;
  udp::socket socket_;
  NetAddr addr_;
  const Link link_;
  const StreamOpener open_;
  std::map<udp::endpoint, StreamPtr> peers_;
};

}  // namespace vex::testserver

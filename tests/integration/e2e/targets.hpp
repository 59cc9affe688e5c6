// The two ends that surround a tunnel in end-to-end tests: targets on the client's side (a
// TCP server with a handler per connection, a UDP echo) and outside parties dialling the
// server's public ports. Everything listens and dials on loopback.
#pragma once

#include "common/buffer_pool.hpp"
#include "conn/accept_loop.hpp"
#include "conn/tcp_listener.hpp"

#include <boost/asio/ip/udp.hpp>

#include <string>

namespace vex::e2e {

// A TCP target on `host` (loopback) serving every connection with `handler` on a task of its
// own. `ok()` is false when the host cannot be listened on (no IPv6 loopback, say).
class TcpTarget {
 public:
  explicit TcpTarget(StreamHandler handler, std::string_view host = "127.0.0.1");
  ~TcpTarget();
  TcpTarget(const TcpTarget&) = delete;
  TcpTarget& operator=(const TcpTarget&) = delete;

  bool ok() const { return listener_ != nullptr; }
  std::string port() const { return std::to_string(listener_->Addr().port); }
  std::string address() const { return listener_->Addr().String(); }

 private:
  std::shared_ptr<TcpListener> listener_;
};

// Echoes every byte back until the peer ends, then closes.
asio::awaitable<void> echo(StreamPtr stream);

// A UDP echo on 127.0.0.1: every datagram goes back to its sender.
class UdpEcho {
 public:
  UdpEcho();
  ~UdpEcho();
  UdpEcho(const UdpEcho&) = delete;
  UdpEcho& operator=(const UdpEcho&) = delete;

  std::string address() const;

 private:
  std::shared_ptr<asio::ip::udp::socket> socket_;
};

// Dials "host:port" from outside.
asio::awaitable<Result<StreamPtr>> dialOutside(std::string address);

// `size` bytes that differ per `seed`, so a byte landing on the wrong connection shows.
Bytes pattern(std::size_t size, std::uint32_t seed);

// Writes `data` in pieces while reading the same count back, and tells whether what came
// back equals it. The stream is closed at the end.
asio::awaitable<bool> roundTrip(StreamPtr stream, Bytes data);

// Everything the stream gives until it ends.
asio::awaitable<Bytes> readToEnd(Stream& stream);

}  // namespace vex::e2e

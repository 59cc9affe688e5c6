// Helpers of the KCP tests: bound loopback sockets, an echo server for a session, and a
// UDP relay that drops a fixed pseudo-random share of the datagrams passing through.
#pragma once

#include "common/engine.hpp"
#include "kcp/listener.hpp"
#include "kcp/tuning.hpp"
#include "lossy_relay.hpp"

#include <boost/asio/ip/udp.hpp>

#include <vector>

namespace vex::kcp::test {

using udp = asio::ip::udp;

inline udp::socket boundSocket() {
  udp::socket s(engine().executor(), udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return s;
}

// A bound loopback socket with room for whole KCP windows (see giveRoom).
inline udp::socket roomySocket() {
  udp::socket s = boundSocket();
  giveRoom(s.native_handle());
  return s;
}

// Echoes everything a session sends until it fails.
inline asio::awaitable<void> echo(UdpSessionPtr session) {
  std::vector<std::uint8_t> buf(64 * 1024);
  for (;;) {
    auto [n, err] = co_await session->Read(asio::buffer(buf));
    if (err) break;
    if (co_await session->Write(asio::buffer(buf.data(), n))) break;
  }
}

}  // namespace vex::kcp::test

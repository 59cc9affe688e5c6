// Targets and outside parties.
#include "integration/e2e/targets.hpp"

#include "common/engine.hpp"
#include "conn/host_port.hpp"
#include "conn/tcp_stream.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>

namespace vex::e2e {
namespace {

using udp = asio::ip::udp;

// Supplies both ends of the traffic the tunnel tests send: TCP and UDP echo servers on loopback,
// and coroutines that dial, exchange and compare bytes. The servers run as tasks on the shared
// engine, started by a constructor and ended by closing their socket in the destructor. A task
// keeps its own shared pointer, so it can finish after its owner is gone.
constexpr std::size_t kPiece = 65536;  // the size of each write of roundTrip

// Ends on the first socket error, which is how closing the socket stops it. A datagram over 2048
// bytes would not come back whole.
asio::awaitable<void> echoDatagrams(std::shared_ptr<udp::socket> socket) {
  std::array<std::uint8_t, 2048> buffer{};
  for (;;) {
    udp::endpoint from;
    auto [ec, n] = co_await socket->async_receive_from(asio::buffer(buffer), from,
                                                       asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    auto [sendError, sent] = co_await socket->async_send_to(asio::buffer(buffer.data(), n), from,
                                                            asio::as_tuple(asio::use_awaitable));
    if (sendError) co_return;
  }
}

}  // namespace

TcpTarget::TcpTarget(StreamHandler handler, std::string_view host) {
  auto listener = TcpListener::Listen(engine().executor(), host, "0");
  // On failure, such as a host without IPv6 loopback, listener_ stays null and the destructor
  // skips it.
  if (!listener) return;
  listener_ = listener.value();
  spawn([listener = ListenerPtr(listener_), handler = std::move(handler)] {
    return Accept(listener, handler);
  });
}

TcpTarget::~TcpTarget() {
  if (listener_) listener_->Close();
}

asio::awaitable<void> echo(StreamPtr stream) {
  std::array<std::uint8_t, 16384> buffer{};
  for (;;) {
    auto read = co_await stream->Read(asio::buffer(buffer));
    // Bytes that arrive together with an error are still echoed before the loop ends.
    if (read.n > 0 && co_await stream->Write(asio::buffer(buffer.data(), read.n))) break;
    if (read.err) break;
  }
  stream->Close();
}

UdpEcho::UdpEcho() {
  // The receive loop and the posted close share this strand, so they never touch the socket at the
  // same time.
  auto strand = asio::make_strand(engine().executor());
  socket_ = std::make_shared<udp::socket>(strand,
                                          udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  asio::co_spawn(
      strand, [socket = socket_] { return echoDatagrams(socket); }, onTaskEnd);
}

UdpEcho::~UdpEcho() {
  asio::post(socket_->get_executor(), [socket = socket_] {
    error_code ignored;
    socket->close(ignored);
  });
}

std::string UdpEcho::address() const {
  return "127.0.0.1:" + std::to_string(socket_->local_endpoint().port());
}

asio::awaitable<Result<StreamPtr>> dialOutside(std::string address) {
  auto split = SplitHostPort(address);
  if (!split) co_return split.error();
  auto stream =
      co_await TcpStream::Dial(co_await asio::this_coro::executor, split->host, split->port);
  if (!stream) co_return stream.error();
  co_return StreamPtr(stream.value());
}

// The same size and seed give the same bytes. Unsigned arithmetic wraps, and the top byte is taken
// because the low bits of such a generator repeat quickly. Seed 0 starts from state 1, steps to
// 1015568748 and yields 60 first.
Bytes pattern(std::size_t size, std::uint32_t seed) {
  Bytes bytes(size);
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

asio::awaitable<bool> roundTrip(StreamPtr stream, Bytes data) {
  auto writer = [stream, &data]() -> asio::awaitable<void> {
    // 150000 bytes go out as 65536, 65536 and 18928.
    for (std::size_t at = 0; at < data.size(); at += kPiece) {
      const std::size_t n = std::min(kPiece, data.size() - at);
      if (co_await stream->Write(asio::buffer(data.data() + at, n))) co_return;
    }
  };
  using namespace asio::experimental::awaitable_operators;
  Bytes back(data.size());
  auto reader = [stream, &back]() -> asio::awaitable<IoResult> {
    co_return co_await ReadFull(*stream, asio::buffer(back));
  };
  // Both run at once, since writing everything before reading could stall against an echo.
  // Awaiting both also keeps the referenced data and back alive.
  const IoResult read = co_await (writer() && reader());
  stream->Close();
  co_return !read.err && back == data;
}

asio::awaitable<Bytes> readToEnd(Stream& stream) {
  Bytes all;
  std::array<std::uint8_t, 16384> buffer{};
  for (;;) {
    auto read = co_await stream.Read(asio::buffer(buffer));
    // Bytes delivered along with the error are kept; any error counts as the end.
    all.insert(all.end(), buffer.begin(), buffer.begin() + read.n);
    if (read.err) co_return all;
  }
}

}  // namespace vex::e2e

// The UDP relay: an upward task (local targets to the server) and the downward direction on
// the handler's own task. Either direction ending ends the relay: the downward side closes
// the socket, which fails the upward side's next receive.
#include "client/udp_relay.hpp"

#include "common/engine.hpp"
#include "common/udp_datagram.hpp"
#include "conn/framing.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vex {
namespace {

using udp = asio::ip::udp;

// A socket on every local address with a port the system picks: dual-stack where the system
// allows it, IPv4 otherwise.
Result<std::shared_ptr<udp::socket>> openLocalSocket(const asio::any_io_executor& executor) {
  auto socket = std::make_shared<udp::socket>(executor);
  error_code ec;
  socket->open(udp::v6(), ec);
  if (!ec) {
    socket->set_option(asio::ip::v6_only(false), ec);
    if (!ec) socket->bind(udp::endpoint(udp::v6(), 0), ec);
    if (!ec) return socket;
    socket->close();
  }
  ec = {};
  socket->open(udp::v4(), ec);
  if (!ec) socket->bind(udp::endpoint(udp::v4(), 0), ec);
  if (ec) return Error(ec);
  return socket;
}

asio::awaitable<void> upward(std::shared_ptr<udp::socket> socket, StreamPtr stream,
                             SessionLog log) {
  PooledBuffer buffer(udpBufferPool());
  for (;;) {
    udp::endpoint source;
    auto [ec, n] = co_await socket->async_receive_from(asio::buffer(buffer.bytes()), source,
                                                       asio::as_tuple(asio::use_awaitable));
    if (ec) {
      log.logError("read data from remote server error %s", Error(ec).message());
      break;
    }
    UDPDatagram datagram{UDPHeader{0, 0, ToSocksAddr(source)},
                         Bytes(buffer.bytes().begin(), buffer.bytes().begin() + n)};
    Bytes record;
    if (Error e = datagram.Write(record)) {
      log.logWarn("get len bytes error %s", e.message());
      continue;
    }
    auto framed = GetLenBytes(record);
    if (!framed) {
      log.logWarn("get len bytes error %s", framed.error().message());
      continue;
    }
    if (Error e = co_await stream->Write(asio::buffer(*framed))) {
      log.logError("write data to remote  error %s", e.message());
      break;
    }
  }
  stream->Close();
}

asio::awaitable<void> downward(udp::socket& socket, Stream& stream, const SessionLog& log) {
  PooledBuffer buffer(udpBufferPool());
  udp::resolver resolver(co_await asio::this_coro::executor);
  // A dual-stack socket sends to IPv4 targets through their mapped IPv6 form.
  error_code ignored;
  const bool dualStack = socket.local_endpoint(ignored).address().is_v6();
  for (;;) {
    auto read = co_await stream.Read(asio::buffer(buffer.bytes()));
    if (read.err) {
      log.logError("read udp data from server error %s", read.err.message());
      co_return;
    }
    std::span<const std::uint8_t> record(buffer.bytes().data(), read.n);
    auto datagram = ReadUDPDatagram(record);
    if (!datagram) {
      log.logError("unpack data error %s", datagram.error().message());
      co_return;
    }
    const vex::Addr address =
        datagram->Header ? datagram->Header->Addr.value_or(vex::Addr{}) : vex::Addr{};
    const std::string destination = address.String();
    const std::string port = std::to_string(address.Port);
    auto [resolveError, results] =
        co_await resolver.async_resolve(address.Host, port, asio::as_tuple(asio::use_awaitable));
    if (resolveError || results.empty()) {
      log.logError("build remote addr err %s",
                   resolveError ? Error(resolveError).message() : "no address found");
      continue;
    }
    udp::endpoint target = results.begin()->endpoint();
    if (target.address().is_v4() && dualStack) {
      target = udp::endpoint(
          asio::ip::make_address_v6(asio::ip::v4_mapped, target.address().to_v4()), target.port());
    }
    auto [sendError, sent] = co_await socket.async_send_to(asio::buffer(datagram->Data), target,
                                                           asio::as_tuple(asio::use_awaitable));
    if (sendError) {
      log.logError("write data to remote %s error %s", destination, Error(sendError).message());
      co_return;
    }
  }
}

}  // namespace

asio::awaitable<void> handleUdp(StreamPtr stream, SessionLog log) {
  const auto executor = co_await asio::this_coro::executor;
  auto socket = openLocalSocket(executor);
  if (!socket) {
    log.logError("bind local udp port error %s", socket.error().message());
    stream->Close();
    co_return;
  }
  // The upward task shares this task's strand: both directions use the one socket, and the
  // close below must not race its pending receive.
  auto up = [socket = socket.value(), stream, log]() { return upward(socket, stream, log); };
  asio::co_spawn(executor, std::move(up), onTaskEnd);
  co_await downward(*socket.value(), *stream, log);
  error_code ignored;
  socket.value()->close(ignored);
  stream->Close();
}

}  // namespace vex

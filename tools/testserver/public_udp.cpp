// The public UDP port: peers, their streams, and the records in both directions.
#include "testserver/public_udp.hpp"

#include "common/engine.hpp"
#include "common/logs.hpp"
#include "common/udp_datagram.hpp"
#include "conn/framing.hpp"
#include "conn/host_port.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <charconv>
#include <optional>

namespace vex::testserver {
namespace {

using udp = asio::ip::udp;

// Relays datagrams between one public socket and one tunnel stream per peer. receive() takes a
// datagram, gets the peer's stream from streamFor, and writes the data as a record addressed to a
// fixed target; an answer() task per peer carries records the other way. The two sides share
// peers_: streamFor adds an entry, and the answer task removes it when its stream ends. They all
// run on strand_, so the table needs no lock. Shutdown starts at the socket: closing it ends
// receive(), which then closes the streams and so ends the answer tasks.
std::optional<std::uint16_t> parsePort(std::string_view text) {
  std::uint16_t port = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // The whole text must be a number that fits 16 bits: "53" passes, while "53x", "70000" and an
  // empty text give nullopt.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return port;
}

// The SOCKS form of the target every record is addressed to (a bare port is on 127.0.0.1).
vex::Addr targetAddr(const std::string& host) {
  auto split = SplitHostPort(host.find(':') == std::string::npos ? "127.0.0.1:" + host : host);
  if (!split) return {};
  vex::Addr addr{kAddrDomain, split->host, parsePort(split->port).value_or(0)};
  error_code ec;
  const auto ip = asio::ip::make_address(split->host, ec);
  if (!ec) addr.Type = ip.is_v4() ? kAddrIPv4 : kAddrIPv6;
  return addr;
}

}  // namespace

// Binds before returning, so a bad address or a busy port reaches the caller as an error. The host
// must be an IP literal, as no name lookup is done.
Result<std::shared_ptr<UdpPublic>> UdpPublic::Open(asio::any_io_executor executor,
                                                   std::string_view host, std::string_view port,
                                                   Link link, StreamOpener open) {
  error_code ec;
  const auto ip = asio::ip::make_address(host, ec);
  if (ec) return Error(ec);
  const auto portNumber = parsePort(port);
  if (!portNumber) return Error::Message("bad port " + std::string(port));
  auto server = std::make_shared<UdpPublic>(Private{}, executor, std::move(link), std::move(open));
  const udp::endpoint local(ip, *portNumber);
  server->socket_.open(local.protocol(), ec);
  if (!ec) server->socket_.bind(local, ec);
  if (ec) return Error(ec);
  // Read back after the bind, so that a request for port 0 yields the port the system chose.
  const auto bound = server->socket_.local_endpoint(ec);
  if (ec) return Error(ec);
  server->addr_ = NetAddr{"udp", bound.address(), bound.port()};
  // The captured pointer keeps the object alive for as long as receive() runs, even if the caller
  // drops its own.
  asio::co_spawn(
      server->strand_, [server] { return server->receive(); }, onTaskEnd);
  return server;
}

// The socket is built on the strand, so strand_ has to be declared before socket_ in the class.
UdpPublic::UdpPublic(Private, asio::any_io_executor executor, Link link, StreamOpener open)
    : strand_(asio::make_strand(executor)),
      socket_(strand_),
      link_(std::move(link)),
      open_(std::move(open)) {}

// Posted to the strand because a socket must not be used from two threads at once. The call
// returns before the socket is actually closed.
void UdpPublic::Close() {
  asio::post(strand_, [self = shared_from_this()] {
    error_code ignored;
    self->socket_.close(ignored);
  });
}

asio::awaitable<void> UdpPublic::receive() {
  const vex::Addr target = targetAddr(link_.Host);
  Bytes buffer(kUdpBufferSize);
  for (;;) {
    udp::endpoint peer;
    auto [ec, n] = co_await socket_.async_receive_from(asio::buffer(buffer), peer,
                                                       asio::as_tuple(asio::use_awaitable));
    if (ec) break;
    // The loop waits here, so datagrams from other peers stay in the socket's queue while a stream
    // is being opened. If none could be opened, this datagram is dropped and the peer's next one
    // tries again.
    StreamPtr stream = co_await streamFor(peer);
    if (!stream) continue;
    Bytes record;
    const UDPDatagram datagram{UDPHeader{0, 0, target}, Bytes(buffer.begin(), buffer.begin() + n)};
    if (Error e = datagram.Write(record)) {
      logs::Warn("udp datagram from %s not forwarded: %v", peer.address().to_string(), e);
      continue;
    }
    // A failed write ends that peer's stream; its answer task then forgets the peer.
    if (co_await stream->Write(asio::buffer(record))) stream->Close();
  }
  for (auto& [peer, stream] : peers_) stream->Close();
}

// Awaited by receive() alone, one datagram at a time, so two openings for the same peer cannot
// overlap.
asio::awaitable<StreamPtr> UdpPublic::streamFor(const udp::endpoint& peer) {
  if (auto it = peers_.find(peer); it != peers_.end()) co_return it->second;
  const std::string remote = NetAddr{"udp", peer.address(), peer.port()}.String();
  Link link = link_;
  link.RemoteAddr = remote;
  auto opened = co_await open_(std::move(link));
  if (!opened) {
    logs::Warn("no tunnel stream for udp peer %s: %v", remote, opened.error());
    co_return nullptr;
  }
  peers_.emplace(peer, opened.value());
  auto self = shared_from_this();
  asio::co_spawn(
      strand_, [self, peer, stream = opened.value()] { return self->answer(peer, stream); },
      onTaskEnd);
  co_return opened.value();
}

asio::awaitable<void> UdpPublic::answer(udp::endpoint peer, StreamPtr stream) {
  for (;;) {
    std::array<std::uint8_t, 4> prefix{};
    if ((co_await ReadFull(*stream, asio::buffer(prefix))).err) break;
    const std::int32_t length = decodeInt32(prefix);
    // Checked before the allocation below. A length out of range means the record boundaries are
    // lost, so the stream is given up rather than resynchronised.
    if (length <= 0 || static_cast<std::size_t>(length) > kMaxUDPDatagram) break;
    Bytes record(static_cast<std::size_t>(length));
    if ((co_await ReadFull(*stream, asio::buffer(record))).err) break;
    std::span<const std::uint8_t> input(record);
    auto datagram = ReadUDPDatagram(input);
    if (!datagram) break;
    auto [ec, sent] = co_await socket_.async_send_to(asio::buffer(datagram->Data), peer,
                                                     asio::as_tuple(asio::use_awaitable));
    if (ec) break;
  }
  stream->Close();
  // Erases the entry if it still holds this very stream, leaving a different stream under the same
  // address alone. The peer's next datagram then opens a new one.
  if (auto it = peers_.find(peer); it != peers_.end() && it->second == stream) peers_.erase(it);
}

}  // namespace vex::testserver

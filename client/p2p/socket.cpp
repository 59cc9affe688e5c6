// UDP socket operations of hole punching.
#include "client/p2p/socket.hpp"

#include "common/addr_text.hpp"
#include "conn/host_port.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <charconv>
#include <string_view>

namespace vex {

using namespace asio::experimental::awaitable_operators;

namespace {

// Whether a port text that looks like a number is plain decimal digits naming one of
// 0..65535. The system resolver takes a numeric port modulo 65536 ("70824" becomes port
// 5288, "65536" port 0) and also takes forms such as "+5" and " 7". Texts that do not look
// like a number are service names for the resolver.
bool numericPortInRange(std::string_view port) {
  // Leading white space is skipped only to find the character that tells a number from a service
  // name.
  const auto first = port.find_first_not_of(" \t\n\v\f\r");
  // An empty or blank port is left to the resolver.
  if (first == std::string_view::npos) return true;
  const char lead = port[first];
  if (lead != '+' && lead != '-' && (lead < '0' || lead > '9')) return true;
  unsigned value = 0;
  // Parsing starts at the beginning of the text, not at `first`, and takes neither blanks nor
  // signs for an unsigned value, so " 7", "+5" and "-1" fail. "80a" stops before the end, "70824"
  // parses but is above 65535, and "0080" passes as 80.
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  return ec == std::errc() && end == port.data() + port.size() && value <= 65535;
}

}  // namespace

asio::awaitable<Result<udp::endpoint>> resolveUdpAddr(std::string address) {
  auto parts = SplitHostPort(address);
  if (!parts) co_return parts.error();
  if (!numericPortInRange(parts->port)) {
    co_return Error::Message("resolve udp " + address + ": invalid port");
  }
  const std::string host = parts->host.empty() ? "0.0.0.0" : parts->host;
  udp::resolver resolver(co_await asio::this_coro::executor);
  auto [ec, results] =
      co_await resolver.async_resolve(host, parts->port, asio::as_tuple(asio::use_awaitable));
  if (ec) co_return Error(ec, "resolve udp " + address + ": " + ec.message());
  // This also guards the dereference of begin() at the end.
  if (results.empty()) co_return Error::Message("resolve udp " + address + ": no address found");
  // The first IPv4 entry in the resolver's order wins; a host with IPv6 addresses alone falls
  // through to its first entry.
  for (const auto& entry : results) {
    if (entry.endpoint().address().is_v4()) co_return entry.endpoint();
  }
  co_return results.begin()->endpoint();
}

std::string udpAddrText(const udp::endpoint& endpoint) {
  return JoinHostPort(endpoint.address().to_string(), endpoint.port());
}

asio::awaitable<Result<UdpSocketPtr>> newUdpConnByAddr(std::string address) {
  auto resolved = co_await resolveUdpAddr(address);
  if (!resolved) co_return resolved.error();
  auto socket = std::make_shared<udp::socket>(co_await asio::this_coro::executor);
  error_code ec;
  // The socket is opened for the family of the resolved address, since binding to an address of
  // another family fails. The bind is skipped after a failed open, so `ec` keeps the first error.
  socket->open(resolved->protocol(), ec);
  if (!ec) socket->bind(*resolved, ec);
  if (ec) {
    error_code ignored;
    // Closing reports into a separate code so that the reason held in `ec` survives for the
    // message.
    socket->close(ignored);
    co_return Error(ec, "listen udp " + address + ": " + ec.message());
  }
  co_return socket;
}

asio::awaitable<Result<Datagram>> receiveUntil(udp::socket& socket, asio::mutable_buffer buffer,
                                               std::chrono::steady_clock::time_point deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  // An absolute time lets a caller loop over datagrams with one deadline, as handleP2PUdp does.
  timer.expires_at(deadline);
  Datagram datagram;
  // The losing operation is cancelled and has completed before this resumes, so nothing writes to
  // `buffer` or `datagram.sender` afterwards.
  auto outcome = co_await (
      socket.async_receive_from(buffer, datagram.sender, asio::as_tuple(asio::use_awaitable)) ||
      timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (outcome.index() == 1) {
    error_code ignored;
    // The form with an error code is used because the throwing one could replace the timeout by an
    // exception of its own.
    const std::string local = udpAddrText(socket.local_endpoint(ignored));
    co_return Error::Wrap("read udp " + local + ": ", Error(errc::timeout));
  }
  auto [ec, size] = std::get<0>(outcome);
  if (ec) co_return Error(ec);
  datagram.size = size;
  co_return datagram;
}

asio::awaitable<Error> sendTo(udp::socket& socket, asio::const_buffer payload,
                              udp::endpoint target) {
  // A datagram is sent whole or not at all, so `sent` needs no check. The payload is not copied
  // here: the caller must keep its bytes alive until this returns.
  auto [ec, sent] =
      co_await socket.async_send_to(payload, target, asio::as_tuple(asio::use_awaitable));
  if (ec) co_return Error(ec);
  co_return Error();
}

}  // namespace vex

// Target dialing.
#include "client/target_dial.hpp"

#include "common/async/timeout.hpp"
#include "conn/host_port.hpp"

#include <boost/asio/this_coro.hpp>

#include <optional>

namespace vex {
namespace {

// The strings are taken by value, so the coroutine owns them while the connect is suspended. A
// failure passes on as it is, and a connected TcpStream is handed back as the general StreamPtr.
asio::awaitable<Result<StreamPtr>> dial(TcpStream::Family family, std::string host,
                                        std::string port) {
  const auto executor = co_await asio::this_coro::executor;
  auto stream = co_await TcpStream::Dial(executor, std::move(host), std::move(port), family);
  if (!stream) co_return stream.error();
  co_return StreamPtr(std::move(stream.value()));
}

// Matching is exact, so "udp" or "TCP" gives no family and dialTarget fails before it splits the
// host or connects.
std::optional<TcpStream::Family> familyOf(const std::string& network) {
  if (network == "tcp") return TcpStream::Family::any;
  if (network == "tcp4") return TcpStream::Family::v4;
  if (network == "tcp6") return TcpStream::Family::v6;
  return std::nullopt;
}

}  // namespace

// Only the presence of a colon is tested: ":8080" and "[::1]:80" both pass unchanged.
std::string completeTargetHost(std::string host) {
  if (host.find(':') == std::string::npos) return "127.0.0.1:" + host;
  return host;
}

asio::awaitable<Result<StreamPtr>> dialTarget(std::string network, std::string host,
                                              std::chrono::nanoseconds limit) {
  const auto family = familyOf(network);
  if (!family) co_return Error::Message("dial " + network + ": unknown network " + network);
  auto split = SplitHostPort(host);
  if (!split) co_return split.error();
  // A zero or negative limit takes this untimed path, so it never reaches WithTimeout as a
  // deadline that has already passed.
  if (limit.count() <= 0) co_return co_await dial(*family, split->host, split->port);
  auto timed = co_await WithTimeout(dial(*family, split->host, split->port), limit);
  if (!timed) co_return timed.error();
  co_return std::move(timed.value());
}

}  // namespace vex

// The visitor's accept on the punched socket.
#include "client/p2p/visitor.hpp"

#include "common/async/timeout.hpp"

namespace vex {

// Takes one session from the listener within the limit, adding the visitor's address to a timeout
// and passing other errors on unchanged; closing the listener is left to the caller.
asio::awaitable<Result<kcp::UdpSessionPtr>> acceptVisitor(
    std::shared_ptr<kcp::KcpListener> listener, std::string visitor,
    std::chrono::steady_clock::duration limit) {
  auto accepted = co_await WithTimeout(listener->AcceptKCP(), limit);
  if (!accepted) {
    if (accepted.error().Is(errc::timeout)) {
      co_return Error::Wrap("no session from the visitor " + visitor + ": ", errc::timeout);
    }
    co_return accepted.error();
  }
  co_return std::move(accepted.value());
}

}  // namespace vex

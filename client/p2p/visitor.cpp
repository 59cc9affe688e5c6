// The visitor-only accept on the punched socket.
#include "client/p2p/visitor.hpp"

#include "common/async/timeout.hpp"

namespace vex {

asio::awaitable<Result<kcp::UdpSessionPtr>> acceptVisitor(
    std::shared_ptr<kcp::KcpListener> listener, std::string visitor,
    std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      co_return Error::Wrap("no session from the visitor " + visitor + ": ", errc::timeout);
    }
    auto accepted = co_await WithTimeout(listener->AcceptKCP(), left);
    if (!accepted) {
      if (accepted.error().Is(errc::timeout)) {
        co_return Error::Wrap("no session from the visitor " + visitor + ": ", errc::timeout);
      }
      co_return accepted.error();
    }
    Result<kcp::UdpSessionPtr> session = std::move(accepted.value());
    if (!session) co_return session.error();
    if (session.value()->RemoteAddr().String() == visitor) co_return session;
    // Whoever else found this port gets nothing from it.
    session.value()->Close();
  }
}

asio::awaitable<void> turnAwayOthers(std::shared_ptr<kcp::KcpListener> listener) {
  for (;;) {
    auto accepted = co_await listener->AcceptKCP();
    if (!accepted) co_return;
    accepted.value()->Close();
  }
}

}  // namespace vex

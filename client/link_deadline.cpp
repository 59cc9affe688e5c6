// The link deadline. A stream's reads cannot be cancelled one by one (a multiplexer stream
// has no per-read cancellation) and a read deadline would not bound a record whose last
// piece arrives just before it, so a timer closes the stream instead: that fails the read
// in progress, whichever it is.
#include "client/link_deadline.hpp"

#include "conn/conn.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <atomic>
#include <memory>

namespace vex {
namespace {

// The timer and what it did, shared with its handler, which may run after the read ended.
struct Watch {
  explicit Watch(const asio::any_io_executor& executor) : timer(executor) {}
  asio::steady_timer timer;
  std::atomic<bool> expired{false};
};

}  // namespace

asio::awaitable<Result<std::optional<Link>>> readLinkWithin(
    StreamPtr stream, std::chrono::steady_clock::duration limit) {
  auto watch = std::make_shared<Watch>(co_await asio::this_coro::executor);
  watch->timer.expires_after(limit);
  watch->timer.async_wait([watch, weak = std::weak_ptr<Stream>(stream)](error_code cancelled) {
    if (cancelled) return;
    watch->expired.store(true);
    if (auto expiring = weak.lock()) expiring->Close();
  });

  Conn conn(stream);
  auto info = co_await conn.GetLinkInfo();
  watch->timer.cancel();
  if (watch->expired.load()) {
    co_return Error(make_error_code(errc::timeout), "no link record within the time limit");
  }
  co_return info;
}

}  // namespace vex

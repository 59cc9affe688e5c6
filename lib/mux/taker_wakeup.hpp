// The wake-up of a queue's taker that found the queue empty. The taker announces itself,
// looks at the queue once more and only then waits; a pusher that sees the announcement
// notifies. The notification is kept when the taker has not begun to wait yet, so a push
// between the taker's last look and its wait is never lost, and a push never waits itself.
#pragma once

#include "common/async/notifier.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <type_traits>

namespace vex::mux {

class TakerWakeup {
 public:
  // After a push.
  void Wake() {
    if (waiting_.load() && waiting_.exchange(false)) notifier_.Notify();
  }

  // Ends every wait, now and later.
  void Stop() {
    stopped_.store(true);
    notifier_.Shut();
  }
  bool Stopped() const { return stopped_.load(); }

  // Takes an item with `tryPop`, waiting for pushes while there is none; yields an empty
  // item once stopped. One taker at a time.
  template <class TryPop>
  asio::awaitable<std::invoke_result_t<TryPop&>> Take(TryPop tryPop) {
    for (;;) {
      if (auto item = tryPop()) co_return item;
      if (Stopped()) co_return nullptr;
      waiting_.store(true);
      if (auto item = tryPop()) {
        waiting_.store(false);
        co_return item;
      }
      if (Stopped()) co_return nullptr;
      auto [ec] = co_await notifier_.async_wait(asio::as_tuple(asio::use_awaitable));
      if (ec) co_return nullptr;
    }
  }

 private:
  std::atomic<bool> waiting_{false};
  std::atomic<bool> stopped_{false};
  Notifier notifier_{1};
};

}  // namespace vex::mux

// AsyncSemaphore: the free permits and the acquires parked until one is released.
#include "common/async/semaphore.hpp"

#include "common/async/detail/waiter_list.hpp"

#include <mutex>
#include <tuple>

namespace vex {

struct AsyncSemaphore::State {
  explicit State(std::size_t permits) : permits(permits) {}

  // With the lock held. A permit granted to an acquire that was then cancelled comes back
  // through here too.
  void Return() {
    if (acquirers.HasWaiting()) {
      acquirers.GrantFront();
    } else {
      ++permits;
    }
  }

  std::mutex mutex;
  std::size_t permits;
  detail::WaiterList<void(error_code)> acquirers{mutex, [this] { Return(); }};

  auto lists() { return std::tie(acquirers); }
};

AsyncSemaphore::AsyncSemaphore(std::size_t permits) : state_(permits) {}

AsyncSemaphore::~AsyncSemaphore() = default;

bool AsyncSemaphore::TryAcquire() {
  std::lock_guard lock(state_->mutex);
  if (state_->permits == 0) return false;
  --state_->permits;
  return true;
}

void AsyncSemaphore::Release() {
  std::lock_guard lock(state_->mutex);
  state_->Return();
}

std::size_t AsyncSemaphore::Available() const {
  std::lock_guard lock(state_->mutex);
  return state_->permits;
}

void AsyncSemaphore::StartAcquire(asio::any_completion_handler<void(error_code)> handler) {
  std::lock_guard lock(state_->mutex);
  // Permits are free only while nobody waits, so taking one here keeps the order.
  if (state_->permits > 0) {
    --state_->permits;
    state_->acquirers.Grant(std::move(handler));
  } else {
    state_->acquirers.Park(std::move(handler));
  }
}

}  // namespace vex

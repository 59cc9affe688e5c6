// OneShotEvent: the fired flag and the waits parked until it is set.
#include "common/async/one_shot_event.hpp"

#include "common/async/detail/waiter_list.hpp"

#include <atomic>
#include <mutex>
#include <tuple>

namespace vex {

struct OneShotEvent::State {
  std::mutex mutex;
  // Written under the lock; read without it by Fired().
  std::atomic<bool> fired = false;
  detail::WaiterList<void(error_code)> waiters{mutex};

  auto lists() { return std::tie(waiters); }
};

OneShotEvent::OneShotEvent() = default;

OneShotEvent::~OneShotEvent() = default;

void OneShotEvent::Fire() {
  std::lock_guard lock(state_->mutex);
  if (state_->fired.exchange(true, std::memory_order_release)) return;
  state_->waiters.CompleteAll(error_code());
}

bool OneShotEvent::Fired() const {
  return state_->fired.load(std::memory_order_acquire);
}

void OneShotEvent::StartWait(asio::any_completion_handler<void(error_code)> handler) {
  std::lock_guard lock(state_->mutex);
  if (state_->fired.load(std::memory_order_relaxed)) {
    detail::PostCompletion(std::move(handler), error_code());
    return;
  }
  state_->waiters.Park(std::move(handler));
}

}  // namespace vex

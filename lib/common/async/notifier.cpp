// Notifier: kept wake-ups, the waits parked until a Notify, and the shut flag.
#include "common/async/notifier.hpp"

#include "common/async/detail/waiter_list.hpp"

#include <mutex>
#include <tuple>

namespace vex {

struct Notifier::State {
  explicit State(std::size_t capacity) : capacity(capacity) {}

  // With the lock held. A wake-up granted to a wait that was then cancelled comes back
  // through here too, so it is never lost.
  void Wake() {
    if (shut) return;
    if (waiters.HasWaiting()) {
      waiters.GrantFront();
    } else if (kept < capacity) {
      ++kept;
    }
  }

  std::mutex mutex;
  const std::size_t capacity;
  std::size_t kept = 0;
  bool shut = false;
  detail::WaiterList<void(error_code)> waiters{mutex, [this] { Wake(); }};

  auto lists() { return std::tie(waiters); }
};

Notifier::Notifier(std::size_t capacity) : state_(capacity) {}

Notifier::~Notifier() = default;

void Notifier::Notify() {
  std::lock_guard lock(state_->mutex);
  state_->Wake();
}

void Notifier::Shut() {
  std::lock_guard lock(state_->mutex);
  state_->shut = true;
  state_->waiters.CompleteAll(errc::shut);
}

bool Notifier::IsShut() const {
  std::lock_guard lock(state_->mutex);
  return state_->shut;
}

void Notifier::StartWait(asio::any_completion_handler<void(error_code)> handler) {
  std::lock_guard lock(state_->mutex);
  if (state_->shut) {
    detail::PostCompletion(std::move(handler), errc::shut);
  } else if (state_->kept > 0) {
    --state_->kept;
    state_->waiters.Grant(std::move(handler));
  } else {
    state_->waiters.Park(std::move(handler));
  }
}

}  // namespace vex

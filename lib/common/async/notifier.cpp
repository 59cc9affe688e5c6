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

  mutable std::mutex mutex;
  const std::size_t capacity;
  std::size_t kept = 0;
  bool shut = false;
  detail::WaiterList<void(error_code)> waiters{mutex, [this] { Wake(); }};

  auto lists() { return std::tie(waiters); }
};

Notifier::Notifier(std::size_t capacity) : capacity_(capacity) {}

Notifier::~Notifier() = default;

Notifier::State* Notifier::state() {
  return state_.get(capacity_);
}

void Notifier::Notify() {
  State* s = state();
  std::lock_guard lock(s->mutex);
  s->Wake();
}

void Notifier::Shut() {
  State* s = state();
  std::lock_guard lock(s->mutex);
  s->shut = true;
  s->waiters.CompleteAll(errc::shut);
}

bool Notifier::IsShut() const {
  const State* s = state_.existing();
  if (s == nullptr) return false;
  std::lock_guard lock(s->mutex);
  return s->shut;
}

void Notifier::StartWait(asio::any_completion_handler<void(error_code)> handler) {
  State* s = state();
  std::lock_guard lock(s->mutex);
  if (s->shut) {
    detail::PostCompletion(std::move(handler), errc::shut);
  } else if (s->kept > 0) {
    --s->kept;
    s->waiters.Grant(std::move(handler));
  } else {
    s->waiters.Park(std::move(handler));
  }
}

}  // namespace vex

// OneShotEvent: the fired flag and the waits parked until it is set.
#include "common/async/one_shot_event.hpp"

#include "common/async/detail/waiter_list.hpp"

#include <atomic>
#include <mutex>
#include <tuple>

namespace vex {

struct OneShotEvent::State {
  std::mutex mutex;
  detail::WaiterList<void(error_code)> waiters{mutex};

  auto lists() { return std::tie(waiters); }
};

OneShotEvent::OneShotEvent() = default;

OneShotEvent::~OneShotEvent() = default;

// The flag is set before the state is looked for, and a waiter makes the state before it
// looks at the flag (both sequentially consistent): a wait that Fire does not find parked
// sees the flag set.
void OneShotEvent::Fire() {
  if (fired_.exchange(true)) return;
  State* state = state_.existing();
  if (state == nullptr) return;
  std::lock_guard lock(state->mutex);
  state->waiters.CompleteAll(error_code());
}

bool OneShotEvent::Fired() const {
  return fired_.load();
}

void OneShotEvent::StartWait(asio::any_completion_handler<void(error_code)> handler) {
  State* state = state_.get();
  std::lock_guard lock(state->mutex);
  if (fired_.load()) {
    detail::PostCompletion(std::move(handler), error_code());
    return;
  }
  state->waiters.Park(std::move(handler));
}

}  // namespace vex

// OneShotEvent: a signal that happens once. Every wait, before or after it, ends with
// success once it has fired. An event nobody waits on allocates nothing.
#pragma once

#include "common/async/detail/primitive_state.hpp"
#include "common/error.hpp"

#include <boost/asio/any_completion_handler.hpp>

#include <atomic>

namespace vex {

namespace asio = boost::asio;

class OneShotEvent : public detail::AsyncWait<OneShotEvent> {
 public:
  OneShotEvent();
  // Waits still pending complete with asio::error::operation_aborted.
  ~OneShotEvent();
  OneShotEvent(const OneShotEvent&) = delete;
  OneShotEvent& operator=(const OneShotEvent&) = delete;

  // Fires the event, from any thread; firing again does nothing.
  void Fire();
  bool Fired() const;

  // async_wait (from detail::AsyncWait) completes with success once the event has fired (at
  // once if it already has). A wait cancelled through its cancellation slot completes with
  // operation_aborted.

 private:
  friend detail::AsyncWait<OneShotEvent>;
  struct State;

  void StartWait(asio::any_completion_handler<void(error_code)> handler);

  std::atomic<bool> fired_{false};
  detail::LazyPrimitiveState<State> state_;
};

}  // namespace vex

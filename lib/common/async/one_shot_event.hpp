// OneShotEvent: a signal that happens once. Every wait, before or after it, ends with
// success once it has fired.
#pragma once

#include "common/async/detail/pending_handler.hpp"
#include "common/error.hpp"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/async_result.hpp>

#include <memory>

namespace vex {

namespace asio = boost::asio;

class OneShotEvent {
 public:
  OneShotEvent();
  // Waits still pending complete with asio::error::operation_aborted.
  ~OneShotEvent();
  OneShotEvent(const OneShotEvent&) = delete;
  OneShotEvent& operator=(const OneShotEvent&) = delete;

  // Fires the event, from any thread; firing again does nothing.
  void Fire();
  bool Fired() const;

  // Completes with success once the event has fired (at once if it already has). A wait
  // cancelled through its cancellation slot completes with operation_aborted.
  template <asio::completion_token_for<void(error_code)> CompletionToken>
  auto async_wait(CompletionToken&& token) {
    return asio::async_initiate<CompletionToken, void(error_code)>(
        [this](auto handler) { StartWait(bindNeverInline(std::move(handler))); }, token);
  }

 private:
  struct State;

  void StartWait(asio::any_completion_handler<void(error_code)> handler);

  std::shared_ptr<State> state_;
};

}  // namespace vex

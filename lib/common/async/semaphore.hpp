// AsyncSemaphore: a counting semaphore whose acquire waits as an asynchronous operation.
// Waiting acquires are served oldest first.
#pragma once

#include "common/async/detail/primitive_state.hpp"
#include "common/error.hpp"

#include <boost/asio/any_completion_handler.hpp>

#include <cstddef>

namespace vex {

namespace asio = boost::asio;

class AsyncSemaphore {
 public:
  explicit AsyncSemaphore(std::size_t permits);
  // Acquires still waiting complete with asio::error::operation_aborted.
  ~AsyncSemaphore();
  AsyncSemaphore(const AsyncSemaphore&) = delete;
  AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

  // Takes a permit if one is free; never waits.
  bool TryAcquire();

  // Gives a permit back: straight to the oldest waiting acquire if there is one.
  void Release();

  // Free permits (zero while acquires wait).
  std::size_t Available() const;

  // Completes with success holding a permit. An acquire cancelled through its cancellation
  // slot completes with operation_aborted and holds none: a permit handed to it in the
  // meantime goes to the next waiter.
  template <asio::completion_token_for<void(error_code)> CompletionToken>
  auto async_acquire(CompletionToken&& token) {
    return detail::initiateWait<void(error_code)>(
        token, [this](auto handler) { StartAcquire(std::move(handler)); });
  }

 private:
  struct State;

  void StartAcquire(asio::any_completion_handler<void(error_code)> handler);

  detail::PrimitiveState<State> state_;
};

}  // namespace vex

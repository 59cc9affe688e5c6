// The completion handler of an operation that waits inside one of the awaitable primitives:
// kept with tracked work on its executor while it waits, and always run through that
// executor, never inside the call that ends the wait.
#pragma once

#include "common/error.hpp"
#include "common/never_inline.hpp"

#include <boost/asio/any_completion_executor.hpp>
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/prefer.hpp>

#include <utility>

namespace vex::detail {

namespace asio = boost::asio;

template <class Signature>
class PendingHandler;

template <class... Args>
class PendingHandler<void(error_code, Args...)> {
 public:
  using Handler = asio::any_completion_handler<void(error_code, Args...)>;

  // `handler` went through bindNeverInline, so executing on its executor always queues.
  explicit PendingHandler(Handler handler)
      : executor_(asio::prefer(asio::get_associated_executor(handler),
                               asio::execution::outstanding_work.tracked)),
        handler_(std::move(handler)) {}

  PendingHandler(PendingHandler&&) noexcept = default;
  // Written out because any_completion_handler's own move assignment recurses without end in
  // Boost 1.81 (it passes its argument on as an lvalue, to the converting constructor). Its
  // move constructor and swap are sound.
  PendingHandler& operator=(PendingHandler&& other) noexcept {
    executor_ = std::move(other.executor_);
    Handler(std::move(other.handler_)).swap(handler_);
    return *this;
  }

  asio::cancellation_slot slot() const { return asio::get_associated_cancellation_slot(handler_); }

  // Queues `task` on the handler's executor.
  template <class Task>
  void Schedule(Task&& task) const {
    executor_.execute(std::forward<Task>(task));
  }

  // Queues the handler's invocation with this outcome.
  void Post(error_code ec, Args... args) && {
    const asio::any_completion_executor executor = std::move(executor_);
    executor.execute([handler = std::move(handler_), ec, ... args = std::move(args)]() mutable {
      std::move(handler)(ec, std::move(args)...);
    });
  }

  // Invokes the handler in place: only for code already running on the handler's executor.
  void Invoke(error_code ec, Args... args) && { std::move(handler_)(ec, std::move(args)...); }

 private:
  // Tracks work: an operation that waits keeps its execution context running, as any
  // outstanding Asio operation does.
  asio::any_completion_executor executor_;
  Handler handler_;
};

// Completes `handler` for good with this outcome, through its executor: for operations whose
// result is known as they start (an event already fired, a primitive already shut...).
template <class... Args>
void PostCompletion(asio::any_completion_handler<void(error_code, Args...)> handler, error_code ec,
                    Args... args) {
  PendingHandler<void(error_code, Args...)>(std::move(handler)).Post(ec, std::move(args)...);
}

}  // namespace vex::detail

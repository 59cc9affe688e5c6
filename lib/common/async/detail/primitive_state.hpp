// What every awaitable primitive does the same way: its state shared with the cancellation
// handlers of its waiters (made with the primitive or when first needed, each waiter list
// bound to it, the waiters completed with operation_aborted when the primitive goes), and the
// start of a waiting operation (the handler bound to a never-blocking executor, then
// type-erased), with the `async_wait` of the primitives that only signal.
#pragma once

#include "common/async/detail/pending_handler.hpp"
#include "common/error.hpp"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/async_result.hpp>

#include <atomic>

#include <memory>
#include <mutex>
#include <tuple>
#include <utility>

namespace vex::detail {

namespace asio = boost::asio;

// `State` holds a `mutex` and names its waiter lists in `lists()` (a std::tie of them). The
// primitive may declare this member while `State` is still incomplete, as long as it defines
// its constructor and destructor where `State` is complete.
template <class State>
class PrimitiveState {
 public:
  template <class... Args>
  explicit PrimitiveState(Args&&... args)
      : state_(std::make_shared<State>(std::forward<Args>(args)...)) {
    std::apply([this](auto&... lists) { (lists.Bind(state_), ...); }, state_->lists());
  }
  ~PrimitiveState() {
    std::lock_guard lock(state_->mutex);
    std::apply([](auto&... lists) { (lists.Abandon(), ...); }, state_->lists());
  }
  PrimitiveState(const PrimitiveState&) = delete;
  PrimitiveState& operator=(const PrimitiveState&) = delete;

  State* operator->() const { return state_.get(); }

 private:
  std::shared_ptr<State> state_;
};

// The same state, made only when first needed: a primitive that most of its owners never wait
// on (the close signal of a stream, for example) costs no allocation until someone does.
// `existing()` may be null; `get()` makes the state if there is none yet, from any thread
// (racing makers agree on one state through the pointer; the others' states are dropped).
// Both are sequentially consistent, so a primitive may set a flag of its own, then look for
// the state, while a waiter makes the state, then looks at the flag: one of them sees the
// other.
template <class State>
class LazyPrimitiveState {
 public:
  LazyPrimitiveState() = default;
  ~LazyPrimitiveState() {
    State* state = existing();
    if (state == nullptr) return;
    std::lock_guard lock(state->mutex);
    std::apply([](auto&... lists) { (lists.Abandon(), ...); }, state->lists());
  }
  LazyPrimitiveState(const LazyPrimitiveState&) = delete;
  LazyPrimitiveState& operator=(const LazyPrimitiveState&) = delete;

  State* existing() const { return current_.load(); }

  template <class... Args>
  State* get(Args&&... args) {
    if (State* state = existing()) return state;
    auto made = std::make_shared<State>(std::forward<Args>(args)...);
    std::apply([&made](auto&... lists) { (lists.Bind(made), ...); }, made->lists());
    State* expected = nullptr;
    if (!current_.compare_exchange_strong(expected, made.get())) return expected;
    // Only the maker that won writes the owner; it is read again only by the destructor.
    owner_ = std::move(made);
    return owner_.get();
  }

 private:
  std::atomic<State*> current_{nullptr};
  std::shared_ptr<State> owner_;
};

// Starts an operation completing with `Signature`: the handler `token` makes goes through
// bindNeverInline, so that completing it always queues it, and reaches `start` type-erased.
// `Values` are moved into the operation and passed to `start` before the handler.
template <class Signature, class CompletionToken, class Start, class... Values>
auto initiateWait(CompletionToken&& token, Start start, Values... values) {
  return asio::async_initiate<CompletionToken, Signature>(
      [start](auto handler, Values... v) {
        start(std::move(v)...,
              asio::any_completion_handler<Signature>(bindNeverInline(std::move(handler))));
      },
      token, std::move(values)...);
}

// Gives a primitive that signals without a value its `async_wait`: a wait completes with an
// error_code, and its type-erased handler reaches `Primitive::StartWait`, which the
// primitive declares privately and befriends this class for.
template <class Primitive>
class AsyncWait {
 public:
  template <asio::completion_token_for<void(error_code)> CompletionToken>
  auto async_wait(CompletionToken&& token) {
    return initiateWait<void(error_code)>(token, [this](auto handler) {
      static_cast<Primitive*>(this)->StartWait(std::move(handler));
    });
  }
};

}  // namespace vex::detail

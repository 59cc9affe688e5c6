// Handover<T>: a rendezvous that passes one value at a time from a giver to a taker, like an
// unbuffered channel. A give completes once a taker has the value; nothing is ever stored
// without a taker for it. Values it drops (refused, withdrawn, shut out) are destroyed inside
// its own calls, some with its lock held, so T's destructor must not use the same hand-over.
#pragma once

#include "common/async/detail/pending_handler.hpp"
#include "common/async/detail/primitive_state.hpp"
#include "common/async/detail/waiter_list.hpp"
#include "common/error.hpp"

#include <boost/asio/any_completion_handler.hpp>

#include <mutex>
#include <tuple>
#include <type_traits>
#include <utility>

namespace vex {

namespace asio = boost::asio;

template <class T>
class Handover {
  static_assert(std::is_default_constructible_v<T> && std::is_move_constructible_v<T>,
                "a failed take completes with a default-constructed value");

 public:
  Handover() = default;
  // Gives and takes still waiting complete with asio::error::operation_aborted.
  ~Handover() = default;
  Handover(const Handover&) = delete;
  Handover& operator=(const Handover&) = delete;

  // Completes with success once a taker has the value, or with errc::shut. A give cancelled
  // through its cancellation slot before a taker came completes with operation_aborted and
  // its value is dropped.
  template <asio::completion_token_for<void(error_code)> CompletionToken>
  auto async_give(T value, CompletionToken&& token) {
    return detail::initiateWait<void(error_code)>(
        token, [this](T v, GiveHandler handler) { StartGive(std::move(v), std::move(handler)); },
        std::move(value));
  }

  // Completes with success and a giver's value, or with errc::shut. A take cancelled through
  // its cancellation slot completes with operation_aborted; a value handed to it in the
  // meantime goes to the next waiting taker, or is dropped if there is none.
  template <asio::completion_token_for<void(error_code, T)> CompletionToken>
  auto async_take(CompletionToken&& token) {
    return detail::initiateWait<void(error_code, T)>(
        token, [this](TakeHandler handler) { StartTake(std::move(handler)); });
  }

  // Hands `value` to a taker that is waiting already; never waits. With no taker (or once
  // shut) the value is dropped and the result is false. This lets a fast path wake a waiter
  // that may have given up, without ever holding up the giver.
  bool TryGive(T value) {
    std::lock_guard lock(state_->mutex);
    if (state_->shut || !state_->takers.HasWaiting()) return false;
    state_->takers.GrantFront(std::move(value));
    return true;
  }

  // Releases every waiting giver and taker with errc::shut; later gives and takes fail at
  // once the same way. Values already handed to a taker are still delivered.
  void Shut() {
    std::lock_guard lock(state_->mutex);
    state_->shut = true;
    state_->givers.CompleteAll(errc::shut);
    state_->takers.CompleteAll(errc::shut);
  }

  bool IsShut() const {
    std::lock_guard lock(state_->mutex);
    return state_->shut;
  }

 private:
  using GiveHandler = asio::any_completion_handler<void(error_code)>;
  using TakeHandler = asio::any_completion_handler<void(error_code, T)>;

  struct State {
    // With the lock held: a value handed to a taker that was cancelled before it ran goes to
    // the next waiting taker, if any.
    void PassOn(T& value) {
      if (takers.HasWaiting()) takers.GrantFront(std::move(value));
    }

    std::mutex mutex;
    bool shut = false;
    // Waiting givers, each with its value. Givers and takers never wait at the same time.
    detail::WaiterList<void(error_code), T> givers{mutex};
    detail::WaiterList<void(error_code, T)> takers{mutex, [this](T& value) { PassOn(value); }};

    auto lists() { return std::tie(givers, takers); }
  };

  void StartGive(T value, GiveHandler handler) {
    std::lock_guard lock(state_->mutex);
    if (state_->shut) {
      detail::PostCompletion(std::move(handler), errc::shut);
    } else if (state_->takers.HasWaiting()) {
      state_->takers.GrantFront(std::move(value));
      detail::PostCompletion(std::move(handler), error_code());
    } else {
      state_->givers.Park(std::move(handler), std::move(value));
    }
  }

  void StartTake(TakeHandler handler) {
    std::lock_guard lock(state_->mutex);
    if (state_->shut) {
      detail::PostCompletion(std::move(handler), errc::shut, T{});
    } else if (state_->givers.HasWaiting()) {
      state_->takers.Grant(std::move(handler), state_->givers.CompleteFront(error_code()));
    } else {
      state_->takers.Park(std::move(handler));
    }
  }

  detail::PrimitiveState<State> state_;
};

}  // namespace vex

// Notifier: a wake-up signal that remembers a bounded number of wake-ups nobody was waiting
// for. Notify never blocks: it wakes one waiter, or is kept for the next wait, or merges
// with the wake-ups already kept. A notifier allocates nothing until it is first used.
#pragma once

#include "common/async/detail/primitive_state.hpp"
#include "common/error.hpp"

#include <boost/asio/any_completion_handler.hpp>

#include <cstddef>

namespace vex {

namespace asio = boost::asio;

class Notifier : public detail::AsyncWait<Notifier> {
 public:
  // Keeps at most `capacity` wake-ups while nobody waits.
  explicit Notifier(std::size_t capacity = 1);
  // Waits still pending complete with asio::error::operation_aborted.
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // Wakes the oldest waiter if there is one, otherwise keeps the wake-up unless `capacity`
  // are kept already. From any thread; does nothing once shut.
  void Notify();

  // Releases every waiter with errc::shut; later waits fail at once the same way, even if
  // wake-ups were kept.
  void Shut();
  bool IsShut() const;

  // async_wait (from detail::AsyncWait) completes with success on a wake-up: a kept one at
  // once, otherwise the next Notify. A wait cancelled through its cancellation slot completes
  // with operation_aborted and consumes no wake-up.

 private:
  friend detail::AsyncWait<Notifier>;
  struct State;

  void StartWait(asio::any_completion_handler<void(error_code)> handler);

  State* state();

  std::size_t capacity_;
  detail::LazyPrimitiveState<State> state_;
};

}  // namespace vex

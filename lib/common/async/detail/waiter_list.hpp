// The waiting operations of one kind on an awaitable primitive (the waits of an event, the
// acquires of a semaphore, the takers of a hand-over...), shared by all the primitives:
// parking them, completing them, and cancelling them through their cancellation slots.
//
// A success that hands something over (a permit, a wake-up, a value) is a grant. A grant is
// not final until its handler runs on its own executor: a waiter cancelled in between (for
// example the losing side of `wait || timer`, whose result would be thrown away) completes
// with operation_aborted instead, and what it was granted goes back to the primitive through
// the list's reclaim function. So a waiter either gets the thing and sees success, or does
// not get it and sees a failure, and nothing is swallowed by a cancelled wait.
//
// Completions are queued while the primitive's lock is held. That is safe: queuing never runs
// a handler (every handler's executor is never-blocking, see bindNeverInline), and an
// executor never holds its own queue lock while running code that could take ours.
#pragma once

#include "common/async/detail/pending_handler.hpp"
#include "common/error.hpp"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace vex::detail {

struct NoPayload {};

// `Signature` is the waiters' completion signature; `Payload` is what each waiter brings
// with it (the value of a giver, for example).
template <class Signature, class Payload = NoPayload>
class WaiterList;

template <class Payload, class... Args>
class WaiterList<void(error_code, Args...), Payload> {
 public:
  using Signature = void(error_code, Args...);
  using Handler = asio::any_completion_handler<Signature>;
  // Takes back what a cancelled grant held (it may move from it). Called with the
  // primitive's lock held. Only lists that grant need one.
  using Reclaim = std::function<void(Args&...)>;

  // `guard` is the owning primitive's lock; every member below except the constructor and
  // Bind expects the caller to hold it.
  explicit WaiterList(std::mutex& guard, Reclaim reclaim = {})
      : guard_(guard), reclaim_(std::move(reclaim)) {}
  WaiterList(const WaiterList&) = delete;
  WaiterList& operator=(const WaiterList&) = delete;

  // Ties the list's lifetime to the shared state that holds it. Cancellation handlers and
  // queued grants keep only a weak reference, so a signal that arrives after the waiter
  // ended, or after the primitive is gone, does nothing.
  template <class Owner>
  void Bind(const std::shared_ptr<Owner>& owner) {
    self_ = std::shared_ptr<WaiterList>(owner, this);
  }

  bool HasWaiting() const { return head_ < waiting_.size(); }

  // Parks a waiter at the back of the queue until it is completed, granted or cancelled.
  void Park(Handler handler, Payload payload = {}) {
    PendingHandler<Signature> pending(std::move(handler));
    const WaiterId id = Connect(pending);
    waiting_.push_back(Waiting{id, std::move(pending), std::move(payload)});
  }

  // Grants a result to an operation that is just starting and never waited.
  void Grant(Handler handler, Args... result) {
    PendingHandler<Signature> pending(std::move(handler));
    const WaiterId id = Connect(pending);
    StartDelivery(Granted{id, std::move(pending), std::tuple<Args...>(std::move(result)...)});
  }

  // Grants a result to the oldest waiter; there must be one.
  void GrantFront(Args... result) {
    Waiting front = PopFront();
    StartDelivery(
        Granted{front.id, std::move(front.handler), std::tuple<Args...>(std::move(result)...)});
  }

  // Completes the oldest waiter for good with this outcome and returns what it brought;
  // there must be one.
  Payload CompleteFront(error_code ec, Args... args) {
    Waiting front = PopFront();
    std::move(front.handler).Post(ec, std::move(args)...);
    return std::move(front.payload);
  }

  // Completes every waiter for good with `ec`; results granted before stay granted.
  void CompleteAll(error_code ec) {
    std::vector<Waiting> waiting = std::exchange(waiting_, {});
    const std::size_t head = std::exchange(head_, 0);
    for (std::size_t i = head; i < waiting.size(); ++i) {
      std::move(waiting[i].handler).Post(ec, Args{}...);
    }
  }

  // For the primitive's destructor: waiters complete with operation_aborted, and results
  // already granted are delivered as they stand, since nothing can take them back any more.
  void Abandon() {
    CompleteAll(asio::error::operation_aborted);
    std::vector<Granted> granted = std::exchange(granted_, {});
    for (Granted& g : granted) {
      std::apply(
          [&](Args&... result) { std::move(g.handler).Post(error_code(), std::move(result)...); },
          g.result);
    }
  }

 private:
  using WaiterId = std::uint64_t;

  struct Waiting {
    WaiterId id;
    PendingHandler<Signature> handler;
    [[no_unique_address]] Payload payload;
  };

  struct Granted {
    WaiterId id;
    PendingHandler<Signature> handler;
    std::tuple<Args...> result;
  };

  // What a waiter installs in its handler's cancellation slot.
  class CancelWaiter {
   public:
    CancelWaiter(std::weak_ptr<WaiterList> list, WaiterId id) : list_(std::move(list)), id_(id) {}

    // Every kind of cancellation is honoured: a cancelled waiter has had no effect.
    void operator()(asio::cancellation_type type) const {
      if (type == asio::cancellation_type::none) return;
      if (const auto list = list_.lock()) list->Cancel(id_);
    }

   private:
    std::weak_ptr<WaiterList> list_;
    WaiterId id_;
  };

  // Gives the waiter its id and connects its cancellation slot. This runs before the waiter
  // is visible to other threads, so no completion can race with the slot being set up.
  WaiterId Connect(const PendingHandler<Signature>& pending) {
    assert(!self_.expired() && "WaiterList::Bind was not called");
    const WaiterId id = ++last_id_;
    if (asio::cancellation_slot slot = pending.slot(); slot.is_connected()) {
      slot.template emplace<CancelWaiter>(self_, id);
    }
    return id;
  }

  Waiting PopFront() {
    assert(HasWaiting());
    Waiting front = std::move(waiting_[head_++]);
    if (head_ == waiting_.size()) {
      waiting_.clear();
      head_ = 0;
    } else if (head_ >= 32 && 2 * head_ >= waiting_.size()) {
      // Drop the taken front once it is most of the vector, so popping stays amortised O(1).
      waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
    return front;
  }

  void StartDelivery(Granted granted) {
    granted.handler.Schedule([list = self_, id = granted.id] {
      if (const auto alive = list.lock()) alive->Deliver(id);
    });
    granted_.push_back(std::move(granted));
  }

  // Runs on the waiter's executor: the grant becomes final unless the waiter was cancelled
  // (or the primitive abandoned it) since it was made.
  void Deliver(WaiterId id) {
    std::optional<Granted> granted;
    {
      std::lock_guard lock(guard_);
      granted = TakeGranted(id);
    }
    if (!granted) return;
    std::apply(
        [&](Args&... result) {
          std::move(granted->handler).Invoke(error_code(), std::move(result)...);
        },
        granted->result);
  }

  void Cancel(WaiterId id) {
    std::lock_guard lock(guard_);
    // Ids grow from front to back, so the queue is sorted by id.
    const auto it =
        std::lower_bound(waiting_.begin() + static_cast<std::ptrdiff_t>(head_), waiting_.end(), id,
                         [](const Waiting& w, WaiterId key) { return w.id < key; });
    if (it != waiting_.end() && it->id == id) {
      Waiting cancelled = std::move(*it);
      waiting_.erase(it);
      std::move(cancelled.handler).Post(asio::error::operation_aborted, Args{}...);
      return;
    }
    std::optional<Granted> revoked = TakeGranted(id);
    if (!revoked) return;  // already delivered, or never waited
    std::move(revoked->handler).Post(asio::error::operation_aborted, Args{}...);
    assert(reclaim_ && "a list that grants needs a reclaim function");
    std::apply(reclaim_, revoked->result);
  }

  std::optional<Granted> TakeGranted(WaiterId id) {
    const auto it = std::find_if(granted_.begin(), granted_.end(),
                                 [id](const Granted& g) { return g.id == id; });
    if (it == granted_.end()) return std::nullopt;
    std::optional<Granted> granted(std::move(*it));
    granted_.erase(it);
    return granted;
  }

  std::mutex& guard_;
  Reclaim reclaim_;
  std::weak_ptr<WaiterList> self_;
  WaiterId last_id_ = 0;
  // Oldest first, from head_ on. A vector rather than a deque: libstdc++'s deque allocates
  // a 512-byte block even while empty, and a multiplexed stream has several such lists that
  // are empty nearly all the time.
  std::vector<Waiting> waiting_;
  std::size_t head_ = 0;          // waiting_[0, head_) were taken already
  std::vector<Granted> granted_;  // granted, handler not run yet
};

}  // namespace vex::detail

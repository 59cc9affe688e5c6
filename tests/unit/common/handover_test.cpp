// Handover: the rendezvous in either order, TryGive with and without a waiting taker, takers
// that give up, shut, and values passed exactly once when many givers race many takers.
#include "common/async/handover.hpp"

#include "async_test_harness.hpp"
#include "common/async/timeout.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <numeric>
#include <set>
#include <vector>

namespace vex {
namespace {

using namespace std::chrono_literals;
using asio::experimental::awaitable_operators::operator||;
using test::CompletionLog;
using test::RunReady;

// What a take's handler received.
struct TakeLog {
  // The starting values let a test tell a handler that never ran (calls 0, value -1) from one that
  // ran with an error or ran twice.
  int calls = 0;
  error_code last;
  int value = -1;

  // The handler keeps a pointer to this log, so the log must stay alive and unmoved until the
  // handler has run or can no longer run.
  auto Handler() {
    return [this](error_code ec, int v) {
      ++calls;
      last = ec;
      value = v;
    };
  }
};

TEST(HandoverTest, GiveAndTakeMeetInEitherOrder) {
  for (const bool give_first : {true, false}) {
    SCOPED_TRACE(give_first ? "give first" : "take first");
    asio::io_context io;
    Handover<int> handover;
    CompletionLog give;
    TakeLog take;
    // The flag picks the side, so start(give_first) followed by start(!give_first) covers both
    // orders: give then take in the first pass, take then give in the second.
    const auto start = [&](bool giver) {
      if (giver) {
        handover.async_give(7, asio::bind_executor(io, give.Handler()));
      } else {
        handover.async_take(asio::bind_executor(io, take.Handler()));
      }
    };

    start(give_first);
    // The handlers are bound to io, so the counts can only be trusted after the context has been
    // run. Without this call the zero below would prove nothing.
    RunReady(io);
    EXPECT_EQ(give.calls + take.calls, 0);  // neither side completes alone

    start(!give_first);
    RunReady(io);
    EXPECT_EQ(give.calls, 1);
    EXPECT_FALSE(give.last);
    EXPECT_EQ(take.calls, 1);
    EXPECT_FALSE(take.last);
    EXPECT_EQ(take.value, 7);
  }
}

TEST(HandoverTest, TryGiveSucceedsOnlyWithATakerWaiting) {
  for (const bool taker_waiting : {true, false}) {
    SCOPED_TRACE(taker_waiting ? "a taker waits" : "no taker");
    asio::io_context io;
    Handover<int> handover;
    TakeLog take;
    if (taker_waiting) handover.async_take(asio::bind_executor(io, take.Handler()));

    // No handler has run at this point. The result depends only on whether a take is already
    // queued, not on whether its coroutine or callback has made progress.
    EXPECT_EQ(handover.TryGive(5), taker_waiting);

    // A refused value is not kept for a taker that comes later.
    if (!taker_waiting) handover.async_take(asio::bind_executor(io, take.Handler()));
    RunReady(io);
    // In the pass without a taker, the take queued after the refusal is still pending here, hence
    // zero calls. Had the 5 been stored, this take would have completed with it.
    EXPECT_EQ(take.calls, taker_waiting ? 1 : 0);
    if (taker_waiting) {
      EXPECT_EQ(take.value, 5);
    }
  }
}

TEST(HandoverTest, TryGiveFailsOnceTheTakerGaveUp) {
  asio::io_context io;
  Handover<int> handover;
  asio::cancellation_signal signal;
  TakeLog take;
  // The slot wraps a handler that already carries the executor, so the operation sees both:
  // cancellation comes through signal, while completion still goes through io.
  handover.async_take(
      asio::bind_cancellation_slot(signal.slot(), asio::bind_executor(io, take.Handler())));
  // The context is not run between the cancellation and TryGive. The taker must therefore leave
  // the queue during emit itself, not when its aborted handler runs later.
  signal.emit(asio::cancellation_type::terminal);
  EXPECT_FALSE(handover.TryGive(5));
  RunReady(io);
  EXPECT_EQ(take.calls, 1);
  EXPECT_EQ(take.last, asio::error::operation_aborted);
}

// A value already handed to a taker whose handler has not run yet, when that taker is
// cancelled, goes to the next waiting taker, or nowhere: it is never kept.
TEST(HandoverTest, ValueHandedToATakerCancelledBeforeItRanGoesToTheNextTaker) {
  for (const bool another_taker : {true, false}) {
    SCOPED_TRACE(another_taker ? "another taker waits" : "nobody else waits");
    asio::io_context io;
    Handover<int> handover;
    asio::cancellation_signal signal;
    TakeLog cancelled;
    TakeLog next;
    handover.async_take(
        asio::bind_cancellation_slot(signal.slot(), asio::bind_executor(io, cancelled.Handler())));
    if (another_taker) handover.async_take(asio::bind_executor(io, next.Handler()));

    // True means that a taker was assigned the value, not that its handler has received it. In the
    // pass with no other taker, the 9 is accepted here and then dropped.
    EXPECT_TRUE(handover.TryGive(9));
    // Nothing has run io since TryGive, so the first taker's completion is still pending and
    // cancellation can take the value back. Running the context before this line would deliver 9
    // to the first taker and test something else.
    signal.emit(asio::cancellation_type::terminal);
    // This taker arrives only after the value has been withdrawn. It must stay pending, which
    // shows that the 9 was not parked inside the hand-over for whoever comes next.
    if (!another_taker) handover.async_take(asio::bind_executor(io, next.Handler()));
    RunReady(io);

    EXPECT_EQ(cancelled.calls, 1);
    EXPECT_EQ(cancelled.last, asio::error::operation_aborted);
    // With two takers queued up front, 9 moves from the first to the second, giving one call. With
    // the second queued late, its handler is never called.
    EXPECT_EQ(next.calls, another_taker ? 1 : 0);
    if (another_taker) {
      EXPECT_EQ(next.value, 9);
    }
  }
}

TEST(HandoverTest, GiveCancelledBeforeATakerCameIsWithdrawn) {
  asio::io_context io;
  Handover<int> handover;
  asio::cancellation_signal signal;
  CompletionLog give;
  TakeLog take;
  handover.async_give(
      3, asio::bind_cancellation_slot(signal.slot(), asio::bind_executor(io, give.Handler())));
  // The cancel comes before any take, so the queued 3 must go away with its give. The take that
  // follows finds nothing and stays pending, which is why take.calls is 0 at the end.
  signal.emit(asio::cancellation_type::terminal);
  handover.async_take(asio::bind_executor(io, take.Handler()));
  RunReady(io);
  EXPECT_EQ(give.calls, 1);
  EXPECT_EQ(give.last, asio::error::operation_aborted);
  EXPECT_EQ(take.calls, 0);
}

TEST(HandoverTest, ShutReleasesTheWaitingSideAndFailsEverythingAfter) {
  for (const bool giver_waits : {true, false}) {
    SCOPED_TRACE(giver_waits ? "a giver waits" : "a taker waits");
    asio::io_context io;
    Handover<int> handover;
    CompletionLog give;
    TakeLog take;
    if (giver_waits) {
      handover.async_give(1, asio::bind_executor(io, give.Handler()));
    } else {
      handover.async_take(asio::bind_executor(io, take.Handler()));
    }
    handover.Shut();
    EXPECT_TRUE(handover.IsShut());
    RunReady(io);
    // Only the side that was queued in this pass has a result to check; the other log still holds
    // its defaults.
    EXPECT_EQ(giver_waits ? give.last : take.last, make_error_code(errc::shut));

    CompletionLog later_give;
    TakeLog later_take;
    // A give and a take are started together after the shut. They would normally meet and succeed,
    // so the errors below show that being shut wins over a possible match.
    handover.async_give(2, asio::bind_executor(io, later_give.Handler()));
    handover.async_take(asio::bind_executor(io, later_take.Handler()));
    EXPECT_FALSE(handover.TryGive(3));
    RunReady(io);
    EXPECT_EQ(later_give.last, make_error_code(errc::shut));
    EXPECT_EQ(later_take.last, make_error_code(errc::shut));
  }
}

TEST(HandoverTest, DestroyingTheHandoverAbortsTheWaitingSide) {
  for (const bool giver_waits : {true, false}) {
    SCOPED_TRACE(giver_waits ? "a giver waits" : "a taker waits");
    asio::io_context io;
    CompletionLog give;
    TakeLog take;
    {
      // The inner scope ends the hand-over's life while io and both logs still exist, so the
      // aborted handler can run afterwards and has somewhere to write.
      Handover<int> handover;
      if (giver_waits) {
        handover.async_give(1, asio::bind_executor(io, give.Handler()));
      } else {
        handover.async_take(asio::bind_executor(io, take.Handler()));
      }
    }
    RunReady(io);
    // Destruction reports operation_aborted, whereas Shut reports errc::shut, so a waiter can tell
    // the two endings apart.
    EXPECT_EQ(giver_waits ? give.last : take.last, asio::error::operation_aborted);
  }
}

TEST(HandoverTest, CarriesMoveOnlyValues) {
  asio::io_context io;
  Handover<std::unique_ptr<int>> handover;
  std::unique_ptr<int> received;
  // The handler takes the pointer by value and moves it on. Any copy on the way from TryGive to
  // here would fail to compile.
  handover.async_take(asio::bind_executor(io, [&](error_code ec, std::unique_ptr<int> v) {
    EXPECT_FALSE(ec);
    received = std::move(v);
  }));
  EXPECT_TRUE(handover.TryGive(std::make_unique<int>(11)));
  RunReady(io);
  ASSERT_TRUE(received);
  EXPECT_EQ(*received, 11);
}

class HandoverEngineTest : public test::EngineTest {};

TEST_F(HandoverEngineTest, EveryValueGoesToExactlyOneTaker) {
  // The takers together take exactly what the givers give: 4 * 200 = 800 values, or 800 / 4 = 200
  // per taker. Keep the product divisible by kTakers; otherwise the rounded-down loops take too
  // few values and a giver waits forever.
  constexpr int kGivers = 4;
  constexpr int kTakers = 4;
  constexpr int kValuesEach = 200;
  Handover<int> handover;
  std::mutex mutex;
  std::vector<int> received;
  std::vector<std::future<void>> tasks;
  for (int g = 0; g < kGivers; ++g) {
    tasks.push_back(Start([&, g]() -> asio::awaitable<void> {
      for (int i = 0; i < kValuesEach; ++i) {
        // Each giver has its own range, so all values differ: giver 0 sends 0 to 199, and giver 3
        // ends at 3 * 200 + 199 = 799.
        co_await handover.async_give(g * kValuesEach + i, asio::use_awaitable);
      }
    }));
  }
  for (int t = 0; t < kTakers; ++t) {
    tasks.push_back(Start([&]() -> asio::awaitable<void> {
      for (int i = 0; i < kGivers * kValuesEach / kTakers; ++i) {
        const int value = co_await handover.async_take(asio::use_awaitable);
        std::lock_guard lock(mutex);
        received.push_back(value);
      }
    }));
  }
  // The tasks refer to the locals above, so they must all finish before those are read without the
  // lock or go out of scope.
  AwaitAll(tasks);
  std::vector<int> expected(kGivers * kValuesEach);
  std::iota(expected.begin(), expected.end(), 0);
  // Values from different takers arrive in no fixed order. Once sorted, a lost value or a
  // duplicate makes the list differ from 0 to 799.
  std::sort(received.begin(), received.end());
  EXPECT_EQ(received, expected);
}

// Givers and takers loop until the hand-over is shut under them: every one of them is
// released, and each give that succeeded matches exactly one take that did.
TEST_F(HandoverEngineTest, ShutRacingGiversAndTakersReleasesEveryOne) {
  constexpr int kRounds = 50;
  constexpr int kEachSide = 3;
  for (int round = 0; round < kRounds; ++round) {
    Handover<int> handover;
    std::atomic<int> gives = 0;
    std::atomic<int> takes = 0;
    std::vector<std::future<void>> tasks;
    for (int i = 0; i < kEachSide; ++i) {
      tasks.push_back(Start([&]() -> asio::awaitable<void> {
        for (;;) {
          // as_tuple returns the error as a value instead of throwing it, so being shut is an
          // ordinary way out of the endless loop.
          auto [ec] = co_await handover.async_give(1, asio::as_tuple(asio::use_awaitable));
          if (ec) {
            EXPECT_EQ(ec, make_error_code(errc::shut));
            co_return;
          }
          ++gives;
        }
      }));
      tasks.push_back(Start([&]() -> asio::awaitable<void> {
        for (;;) {
          auto [ec, value] = co_await handover.async_take(asio::as_tuple(asio::use_awaitable));
          if (ec) {
            EXPECT_EQ(ec, make_error_code(errc::shut));
            co_return;
          }
          ++takes;
        }
      }));
    }
    tasks.push_back(Start([&]() -> asio::awaitable<void> {
      // The number of yields cycles from 0 to 7 over the rounds, so the shut lands at different
      // points of the exchange, including before much of it has begun.
      for (int i = 0; i < round % 8; ++i) co_await test::YieldOnce();
      handover.Shut();
    }));
    AwaitAll(tasks);
    // A pair cut apart by the shut, with success on one side and an error on the other, would
    // leave the two counts unequal.
    EXPECT_EQ(gives.load(), takes.load());
  }
}

// Takers keep giving up against a short timer while givers use TryGive: a taker never
// receives a value twice, nor one that TryGive reported as refused.
TEST_F(HandoverEngineTest, TakersThatTimeOutNeverReceiveAValueTwice) {
  constexpr int kGivers = 2;
  constexpr int kTries = 2000;
  constexpr int kTakers = 4;
  constexpr int kTakesEach = 300;
  Handover<int> handover;
  std::mutex mutex;
  std::set<int> accepted;
  std::vector<int> received;
  std::vector<std::future<void>> tasks;
  for (int g = 0; g < kGivers; ++g) {
    tasks.push_back(Start([&, g]() -> asio::awaitable<void> {
      for (int i = 0; i < kTries; ++i) {
        const int value = g * kTries + i;
        {
          // Recorded first: the taker may run before TryGive returns.
          std::lock_guard lock(mutex);
          accepted.insert(value);
        }
        // A refused value is struck out again, so what remains in the set is exactly what TryGive
        // accepted. A refused value that was delivered anyway would then be missing from the set.
        if (!handover.TryGive(value)) {
          std::lock_guard lock(mutex);
          accepted.erase(value);
        }
        if (i % 4 == 0) co_await test::YieldOnce();
      }
    }));
  }
  for (int t = 0; t < kTakers; ++t) {
    tasks.push_back(Start([&]() -> asio::awaitable<void> {
      for (int i = 0; i < kTakesEach; ++i) {
        // Whichever side finishes first cancels the other. Index 0 means the take won and holds a
        // value; index 1 means the timer won. The loop is bounded by attempts, so takers finish
        // even when no giver is left.
        auto outcome = co_await (handover.async_take(asio::use_awaitable) || SleepFor(20us));
        if (outcome.index() != 0) continue;
        std::lock_guard lock(mutex);
        received.push_back(std::get<0>(outcome));
      }
    }));
  }
  AwaitAll(tasks);
  const std::set<int> distinct(received.begin(), received.end());
  EXPECT_EQ(distinct.size(), received.size());
  // The check is for a subset, not equality, because an accepted value may be dropped when its
  // taker gives up and nobody else waits. std::includes needs sorted ranges, which the sets
  // provide.
  EXPECT_TRUE(std::includes(accepted.begin(), accepted.end(), distinct.begin(), distinct.end()));
}

}  // namespace
}  // namespace vex

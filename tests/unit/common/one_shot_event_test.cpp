// OneShotEvent: waits before and after the fire, fires racing waits, cancellation and the
// event's destruction.
#include "common/async/one_shot_event.hpp"

#include "async_test_harness.hpp"
#include "common/async/timeout.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <future>
#include <vector>

namespace vex {
namespace {

using namespace std::chrono_literals;
using asio::experimental::awaitable_operators::operator||;
using test::CompletionLog;
using test::RunReady;

TEST(OneShotEventTest, WaitAfterFireCompletesAtOnceButIsPosted) {
  asio::io_context io;
  OneShotEvent event;
  event.Fire();
  // A second fire must be harmless: the event stays fired and the wait below still ends exactly
  // once.
  event.Fire();
  EXPECT_TRUE(event.Fired());

  CompletionLog log;
  event.async_wait(asio::bind_executor(io, log.Handler()));
  // The handler must not run inside `async_wait`, even though the event has already fired. It is
  // queued on `io` and runs only once the context does, so a caller is never re-entered from its
  // own call.
  EXPECT_EQ(log.calls, 0);
  RunReady(io);
  EXPECT_EQ(log.calls, 1);
  EXPECT_FALSE(log.last);
}

TEST(OneShotEventTest, FireReleasesEveryWaiterExactlyOnce) {
  asio::io_context io;
  OneShotEvent event;
  std::vector<CompletionLog> logs(5);
  for (auto& log : logs) event.async_wait(asio::bind_executor(io, log.Handler()));
  // Running the context before the fire shows that the waits are really parked, not completed with
  // their handlers still queued.
  RunReady(io);
  EXPECT_FALSE(event.Fired());
  for (const auto& log : logs) EXPECT_EQ(log.calls, 0);

  event.Fire();
  event.Fire();
  RunReady(io);
  for (const auto& log : logs) {
    EXPECT_EQ(log.calls, 1);
    EXPECT_FALSE(log.last);
  }
}

TEST(OneShotEventTest, EveryKindOfCancellationAbortsTheWaitOnce) {
  // The wait has to accept all three kinds. One that reacted to terminal alone would leave `calls`
  // at 0 for partial and total.
  for (const auto type : {asio::cancellation_type::terminal, asio::cancellation_type::partial,
                          asio::cancellation_type::total}) {
    SCOPED_TRACE(static_cast<int>(type));
    asio::io_context io;
    OneShotEvent event;
    asio::cancellation_signal signal;
    CompletionLog log;
    event.async_wait(
        asio::bind_cancellation_slot(signal.slot(), asio::bind_executor(io, log.Handler())));
    signal.emit(type);
    RunReady(io);
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.last, asio::error::operation_aborted);

    // The cancelled wait is gone: neither the fire nor a second signal reaches it.
    event.Fire();
    signal.emit(type);
    RunReady(io);
    EXPECT_EQ(log.calls, 1);
  }
}

TEST(OneShotEventTest, SignalAfterTheWaitEndedChangesNothing) {
  asio::io_context io;
  OneShotEvent event;
  asio::cancellation_signal signal;
  CompletionLog log;
  event.async_wait(
      asio::bind_cancellation_slot(signal.slot(), asio::bind_executor(io, log.Handler())));
  // The fire and the run come first, so the handler has already finished when the signal arrives.
  // A late signal must neither call it again nor replace its success with an abort.
  event.Fire();
  RunReady(io);
  signal.emit(asio::cancellation_type::terminal);
  RunReady(io);
  EXPECT_EQ(log.calls, 1);
  EXPECT_FALSE(log.last);
}

TEST(OneShotEventTest, DestroyingTheEventAbortsItsWaiters) {
  asio::io_context io;
  asio::cancellation_signal signal;
  CompletionLog log;
  {
    // `io`, `signal` and `log` are declared outside this scope because the aborted handler runs
    // after the event is gone and still writes to `log`.
    OneShotEvent event;
    event.async_wait(
        asio::bind_cancellation_slot(signal.slot(), asio::bind_executor(io, log.Handler())));
  }
  // The cancellation handler outlives the event; signalling it must be harmless.
  signal.emit(asio::cancellation_type::terminal);
  RunReady(io);
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.last, asio::error::operation_aborted);
}

class OneShotEventEngineTest : public test::EngineTest {};

TEST_F(OneShotEventEngineTest, WorksWithEachCompletionToken) {
  OneShotEvent event;
  // Firing first lets all three waits complete without another task. The plain `co_await` forms
  // throw on an error, so reaching the end means they succeeded, while `as_tuple` hands the error
  // back as a value to check.
  event.Fire();
  Run([&]() -> asio::awaitable<void> {
    co_await event.async_wait(asio::use_awaitable);
    auto [ec] = co_await event.async_wait(asio::as_tuple(asio::use_awaitable));
    EXPECT_FALSE(ec);
    co_await event.async_wait(asio::deferred);
  });
}

TEST_F(OneShotEventEngineTest, WaitThatLosesToATimerIsCancelled) {
  OneShotEvent event;
  const auto winner = Run([&]() -> asio::awaitable<std::size_t> {
    // The index names the side that won: 0 for the wait, 1 for the timer. `||` resumes only after
    // the cancelled loser has ended too, so a wait that ignored cancellation would hang here.
    auto outcome = co_await (event.async_wait(asio::use_awaitable) || SleepFor(1ms));
    co_return outcome.index();
  });
  EXPECT_EQ(winner, 1u);
  event.Fire();
}

TEST_F(OneShotEventEngineTest, WaitThatBeatsATimerSeesTheFire) {
  OneShotEvent event;
  auto waiting = Start([&]() -> asio::awaitable<std::size_t> {
    // The timer is far too long to win, so index 0 can only come from the fire. It makes no
    // difference whether the fire comes before or after the wait parks.
    auto outcome = co_await (event.async_wait(asio::use_awaitable) || SleepFor(1h));
    co_return outcome.index();
  });
  event.Fire();
  EXPECT_EQ(test::AwaitResult(waiting), 0u);
}

TEST_F(OneShotEventEngineTest, EveryWaitEndsWhenFiresRaceTheWaits) {
  constexpr int kRounds = 200;
  constexpr int kWaiters = 8;
  for (int round = 0; round < kRounds; ++round) {
    // A fire is permanent, so each round needs a fresh event. The tasks refer to it, so `AwaitAll`
    // must finish before the round's scope ends.
    OneShotEvent event;
    const auto wait = [&]() -> asio::awaitable<void> {
      co_await event.async_wait(asio::use_awaitable);
      // A resumed wait must already see the event as fired, so the state has to be set before any
      // waiter is released.
      EXPECT_TRUE(event.Fired());
    };
    const auto fire = [&]() -> asio::awaitable<void> {
      event.Fire();
      co_return;
    };
    // Two fires race the waits: one among them, one after the last has started.
    std::vector<std::future<void>> tasks;
    for (int i = 0; i < kWaiters; ++i) {
      tasks.push_back(Start(wait));
      // With 8 waiters this holds at `i` = 4, so five waits are started before the first fire and
      // three after it.
      if (i == kWaiters / 2) tasks.push_back(Start(fire));
    }
    tasks.push_back(Start(fire));
    AwaitAll(tasks);
  }
}

}  // namespace
}  // namespace vex

// AsyncSemaphore: permits handed oldest waiter first, cancelled acquires that never keep a
// permit, and permits conserved when many tasks race acquires, releases and time-outs.
#include "common/async/semaphore.hpp"

#include "async_test_harness.hpp"
#include "common/async/timeout.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <vector>

namespace vex {
namespace {

using namespace std::chrono_literals;
using asio::experimental::awaitable_operators::operator||;
using test::CompletionLog;
using test::RunReady;

TEST(AsyncSemaphoreTest, TryAcquireTakesOnlyFreePermits) {
  AsyncSemaphore semaphore(2);
  EXPECT_TRUE(semaphore.TryAcquire());
  EXPECT_TRUE(semaphore.TryAcquire());
  // With both permits taken, the call reports failure at once instead of waiting.
  EXPECT_FALSE(semaphore.TryAcquire());
  EXPECT_EQ(semaphore.Available(), 0u);
  semaphore.Release();
  EXPECT_EQ(semaphore.Available(), 1u);
  EXPECT_TRUE(semaphore.TryAcquire());
}

TEST(AsyncSemaphoreTest, AcquireWithAFreePermitCompletesAtOnceButIsPosted) {
  asio::io_context io;
  AsyncSemaphore semaphore(1);
  CompletionLog log;
  semaphore.async_acquire(asio::bind_executor(io, log.Handler()));
  // The permit is taken when the acquire starts, not when its handler runs, so the count is
  // already 0 while the completion is still queued.
  EXPECT_EQ(semaphore.Available(), 0u);
  EXPECT_EQ(log.calls, 0);
  RunReady(io);
  EXPECT_EQ(log.calls, 1);
  EXPECT_FALSE(log.last);
}

TEST(AsyncSemaphoreTest, ReleaseHandsThePermitToTheOldestWaiter) {
  asio::io_context io;
  AsyncSemaphore semaphore(0);
  std::vector<int> served;
  for (int i = 0; i < 3; ++i) {
    // `i` is captured by value because the handlers run after the loop has ended.
    semaphore.async_acquire(asio::bind_executor(io, [&served, i](error_code ec) {
      EXPECT_FALSE(ec);
      served.push_back(i);
    }));
  }
  // With no permits, running the context completes nothing, which shows that all three acquires
  // are parked.
  RunReady(io);
  EXPECT_TRUE(served.empty());

  semaphore.Release();
  // The permit went straight to a waiter: nobody can take it in between.
  EXPECT_FALSE(semaphore.TryAcquire());
  EXPECT_EQ(semaphore.Available(), 0u);
  RunReady(io);
  EXPECT_EQ(served, (std::vector<int>{0}));

  // Both releases come before the context runs, so two grants are pending at once. They must still
  // go to waiters 1 and 2 in that order.
  semaphore.Release();
  semaphore.Release();
  RunReady(io);
  EXPECT_EQ(served, (std::vector<int>{0, 1, 2}));
  // Nobody waits any more, so this permit goes to the free count, raising it from 0 to 1.
  semaphore.Release();
  EXPECT_EQ(semaphore.Available(), 1u);
}

TEST(AsyncSemaphoreTest, CancelledWaitingAcquireGetsNoPermit) {
  asio::io_context io;
  AsyncSemaphore semaphore(0);
  asio::cancellation_signal signal;
  CompletionLog log;
  semaphore.async_acquire(
      asio::bind_cancellation_slot(signal.slot(), asio::bind_executor(io, log.Handler())));
  // The signal comes before the release, so the release must find no waiter and keep its permit.
  // Had the cancelled acquire stayed in line, it would have swallowed the permit and `Available()`
  // would be 0 below.
  signal.emit(asio::cancellation_type::terminal);
  semaphore.Release();
  RunReady(io);
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.last, asio::error::operation_aborted);
  EXPECT_EQ(semaphore.Available(), 1u);
}

// A permit already handed to an acquire whose handler has not run yet is taken back when the
// acquire is cancelled, and goes where a release would send it.
TEST(AsyncSemaphoreTest, PermitGrantedToAnAcquireCancelledBeforeItRanIsPassedOn) {
  for (const bool another_waiter : {false, true}) {
    SCOPED_TRACE(another_waiter ? "another acquire waits" : "nobody else waits");
    asio::io_context io;
    AsyncSemaphore semaphore(0);
    asio::cancellation_signal signal;
    CompletionLog cancelled;
    CompletionLog next;
    semaphore.async_acquire(
        asio::bind_cancellation_slot(signal.slot(), asio::bind_executor(io, cancelled.Handler())));
    // This acquire starts before the release, so it stands second in line behind the one about to
    // be cancelled.
    if (another_waiter) semaphore.async_acquire(asio::bind_executor(io, next.Handler()));

    // The order matters here. The release grants the permit to the first acquire, but `io` has not
    // run, so its handler is still pending when the signal arrives. The acquire must then report
    // an abort and give the permit up.
    semaphore.Release();
    signal.emit(asio::cancellation_type::terminal);
    RunReady(io);

    EXPECT_EQ(cancelled.calls, 1);
    EXPECT_EQ(cancelled.last, asio::error::operation_aborted);
    EXPECT_EQ(next.calls, another_waiter ? 1 : 0);
    EXPECT_FALSE(next.last);
    // With a second acquire the permit moves on to it, giving one call and 0 free. Without one,
    // `next` was never started and the permit returns to the count, giving no calls and 1 free.
    EXPECT_EQ(semaphore.Available(), another_waiter ? 0u : 1u);
  }
}

TEST(AsyncSemaphoreTest, CancellingAnAcquireThatRanChangesNothing) {
  asio::io_context io;
  AsyncSemaphore semaphore(1);
  asio::cancellation_signal signal;
  CompletionLog log;
  semaphore.async_acquire(
      asio::bind_cancellation_slot(signal.slot(), asio::bind_executor(io, log.Handler())));
  // Once the handler has run, the permit belongs to the caller. The later signal must not take it
  // back, so the count stays 0 until someone calls `Release()`.
  RunReady(io);
  signal.emit(asio::cancellation_type::terminal);
  RunReady(io);
  EXPECT_EQ(log.calls, 1);
  EXPECT_FALSE(log.last);
  EXPECT_EQ(semaphore.Available(), 0u);
}

TEST(AsyncSemaphoreTest, DestroyingTheSemaphoreAbortsWaitingAcquires) {
  asio::io_context io;
  CompletionLog log;
  {
    // With no permits the acquire is still parked when the scope ends. `log` lives outside the
    // scope because the abort handler writes to it afterwards.
    AsyncSemaphore semaphore(0);
    semaphore.async_acquire(asio::bind_executor(io, log.Handler()));
  }
  RunReady(io);
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.last, asio::error::operation_aborted);
}

class AsyncSemaphoreEngineTest : public test::EngineTest {};

TEST_F(AsyncSemaphoreEngineTest, NeverMoreHoldersThanPermits) {
  constexpr std::size_t kPermits = 2;
  constexpr int kTasks = 8;
  constexpr int kRounds = 100;
  AsyncSemaphore semaphore(kPermits);
  std::atomic<int> holders = 0;
  std::atomic<int> most_holders = 0;
  std::vector<std::future<void>> tasks;
  for (int t = 0; t < kTasks; ++t) {
    tasks.push_back(Start([&]() -> asio::awaitable<void> {
      for (int i = 0; i < kRounds; ++i) {
        co_await semaphore.async_acquire(asio::use_awaitable);
        // The value of the increment itself is kept, since a separate read could already include
        // changes made by other tasks.
        const int now = ++holders;
        int seen = most_holders.load();
        // This raises the maximum without a lock. A failed exchange reloads `seen`, so the loop
        // ends once `now` is stored or another task has stored at least as much. With `now` = 2
        // and `seen` = 1 it stores 2, or stops if `seen` comes back as 2.
        while (now > seen && !most_holders.compare_exchange_weak(seen, now)) {
        }
        // Hold the permit across a suspension, so that other tasks run meanwhile.
        co_await test::YieldOnce();
        // The count must drop before the release. In the other order, the next task could acquire
        // and count itself first, showing 3 holders for 2 permits.
        --holders;
        semaphore.Release();
      }
    }));
  }
  AwaitAll(tasks);
  EXPECT_LE(most_holders.load(), static_cast<int>(kPermits));
  // A lost permit would leave fewer than 2 here, and one returned twice would leave more.
  EXPECT_EQ(semaphore.Available(), kPermits);
}

// Acquires that race a short timer while other tasks release: whichever side of `||` wins,
// a permit is either used and released by its task or never taken, so none goes missing.
TEST_F(AsyncSemaphoreEngineTest, AcquiresLosingToATimerKeepNoPermit) {
  constexpr std::size_t kPermits = 2;
  constexpr int kTasks = 8;
  constexpr int kRounds = 300;
  AsyncSemaphore semaphore(kPermits);
  std::atomic<int> acquired = 0;
  std::atomic<int> timed_out = 0;
  std::vector<std::future<void>> tasks;
  for (int t = 0; t < kTasks; ++t) {
    tasks.push_back(Start([&]() -> asio::awaitable<void> {
      for (int i = 0; i < kRounds; ++i) {
        auto outcome = co_await (semaphore.async_acquire(asio::use_awaitable) || SleepFor(20us));
        if (outcome.index() == 1) {
          // Index 1 means the timer won, so this task holds no permit and must skip the release.
          // If one was granted just before the cancellation, the semaphore has taken it back
          // itself, and releasing here would add a permit that never existed.
          ++timed_out;
          continue;
        }
        ++acquired;
        co_await test::YieldOnce();
        semaphore.Release();
      }
    }));
  }
  AwaitAll(tasks);
  // How the rounds split depends on timing, so only the sum is fixed: 8 tasks of 300 rounds make
  // 2400, each counted once.
  EXPECT_EQ(acquired + timed_out, kTasks * kRounds);
  // This is the check that catches a leak. If both permits vanished, the remaining acquires would
  // simply time out and the sum above would still be right.
  EXPECT_EQ(semaphore.Available(), kPermits);
}

}  // namespace
}  // namespace vex

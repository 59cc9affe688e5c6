// Notifier: kept wake-ups up to the capacity, one waiter woken per notify, shut, and no
// wake-up lost when notifies race waits that time out.
#include "common/async/notifier.hpp"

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
#include <mutex>
#include <utility>
#include <vector>

namespace vex {
namespace {

using namespace std::chrono_literals;
using asio::experimental::awaitable_operators::operator||;
using test::CompletionLog;
using test::RunReady;

int CountSucceeded(const std::vector<CompletionLog>& logs) {
  return static_cast<int>(std::count_if(logs.begin(), logs.end(), [](const CompletionLog& log) {
    return log.calls == 1 && !log.last;
  }));
}

TEST(NotifierTest, KeepsWakeUpsNobodyWaitedForUpToItsCapacity) {
  struct Case {
    std::size_t capacity;
    int notifies;
    int woken;
  };
  for (const Case& c :
       {Case{1, 0, 0}, Case{1, 3, 1}, Case{3, 2, 2}, Case{3, 5, 3}, Case{0, 2, 0}}) {
    SCOPED_TRACE(testing::Message()
                 << "capacity " << c.capacity << ", " << c.notifies << " notifies");
    asio::io_context io;
    Notifier notifier(c.capacity);
    for (int i = 0; i < c.notifies; ++i) notifier.Notify();

    std::vector<CompletionLog> logs(c.capacity + 2);
    for (auto& log : logs) notifier.async_wait(asio::bind_executor(io, log.Handler()));
    RunReady(io);
    EXPECT_EQ(CountSucceeded(logs), c.woken);
  }
}

TEST(NotifierTest, NotifyWakesOnlyTheOldestWaiter) {
  asio::io_context io;
  Notifier notifier;
  std::vector<CompletionLog> logs(3);
  for (auto& log : logs) notifier.async_wait(asio::bind_executor(io, log.Handler()));
  notifier.Notify();
  RunReady(io);
  EXPECT_EQ(logs[0].calls, 1);
  EXPECT_EQ(logs[1].calls, 0);
  EXPECT_EQ(logs[2].calls, 0);

  // The wake-up went to a waiter, so none was kept for a later wait.
  CompletionLog later;
  notifier.async_wait(asio::bind_executor(io, later.Handler()));
  notifier.Notify();
  RunReady(io);
  EXPECT_EQ(logs[1].calls, 1);
  EXPECT_EQ(logs[2].calls, 0);
  EXPECT_EQ(later.calls, 0);
}

TEST(NotifierTest, ShutReleasesWaitersAndFailsLaterWaitsEvenWithKeptWakeUps) {
  asio::io_context io;
  Notifier notifier(2);
  CompletionLog waiting;
  notifier.async_wait(asio::bind_executor(io, waiting.Handler()));
  notifier.Shut();
  notifier.Notify();
  EXPECT_TRUE(notifier.IsShut());
  RunReady(io);
  EXPECT_EQ(waiting.calls, 1);
  EXPECT_EQ(waiting.last, make_error_code(errc::shut));

  Notifier kept(2);
  kept.Notify();
  kept.Shut();
  CompletionLog later;
  kept.async_wait(asio::bind_executor(io, later.Handler()));
  RunReady(io);
  EXPECT_EQ(later.calls, 1);
  EXPECT_EQ(later.last, make_error_code(errc::shut));
}

TEST(NotifierTest, CancelledWaitConsumesNoWakeUp) {
  asio::io_context io;
  Notifier notifier;
  asio::cancellation_signal signal;
  CompletionLog cancelled;
  notifier.async_wait(
      asio::bind_cancellation_slot(signal.slot(), asio::bind_executor(io, cancelled.Handler())));
  signal.emit(asio::cancellation_type::terminal);
  notifier.Notify();

  CompletionLog later;
  notifier.async_wait(asio::bind_executor(io, later.Handler()));
  RunReady(io);
  EXPECT_EQ(cancelled.last, asio::error::operation_aborted);
  EXPECT_EQ(later.calls, 1);
  EXPECT_FALSE(later.last);
}

// A wake-up already handed to a wait whose handler has not run yet comes back when the wait
// is cancelled: to the next waiter, or kept for the next wait.
TEST(NotifierTest, WakeUpGrantedToAWaitCancelledBeforeItRanIsNotLost) {
  for (const bool another_waiter : {false, true}) {
    SCOPED_TRACE(another_waiter ? "another wait is parked" : "nobody else waits");
    asio::io_context io;
    Notifier notifier;
    asio::cancellation_signal signal;
    CompletionLog cancelled;
    CompletionLog next;
    notifier.async_wait(
        asio::bind_cancellation_slot(signal.slot(), asio::bind_executor(io, cancelled.Handler())));
    if (another_waiter) notifier.async_wait(asio::bind_executor(io, next.Handler()));

    notifier.Notify();
    signal.emit(asio::cancellation_type::terminal);
    if (!another_waiter) notifier.async_wait(asio::bind_executor(io, next.Handler()));
    RunReady(io);

    EXPECT_EQ(cancelled.calls, 1);
    EXPECT_EQ(cancelled.last, asio::error::operation_aborted);
    EXPECT_EQ(next.calls, 1);
    EXPECT_FALSE(next.last);
  }
}

TEST(NotifierTest, DestroyingTheNotifierAbortsItsWaiters) {
  asio::io_context io;
  CompletionLog log;
  {
    Notifier notifier;
    notifier.async_wait(asio::bind_executor(io, log.Handler()));
  }
  RunReady(io);
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.last, asio::error::operation_aborted);
}

class NotifierEngineTest : public test::EngineTest {};

// With room to keep every wake-up, each notify must end exactly one wait, however notifies
// and waits interleave across threads.
TEST_F(NotifierEngineTest, EveryNotifyEndsOneWaitWhenNoneCoalesce) {
  constexpr int kWaiters = 6;
  constexpr int kWaitsEach = 200;
  constexpr int kNotifiers = 4;
  constexpr int kTotal = kWaiters * kWaitsEach;
  Notifier notifier(kTotal);
  std::vector<std::future<void>> tasks;
  for (int w = 0; w < kWaiters; ++w) {
    tasks.push_back(Start([&]() -> asio::awaitable<void> {
      for (int i = 0; i < kWaitsEach; ++i) co_await notifier.async_wait(asio::use_awaitable);
    }));
  }
  for (int n = 0; n < kNotifiers; ++n) {
    tasks.push_back(Start([&]() -> asio::awaitable<void> {
      for (int i = 0; i < kTotal / kNotifiers; ++i) {
        notifier.Notify();
        if (i % 16 == 0) co_await test::YieldOnce();
      }
    }));
  }
  AwaitAll(tasks);
}

// The same count of wake-ups, but every wait races a short timer: a wake-up handed to a wait
// that then lost the race must come back instead of being swallowed.
TEST_F(NotifierEngineTest, WaitsLosingToATimerSwallowNoWakeUp) {
  constexpr int kWaiters = 6;
  constexpr int kNotifiers = 2;
  constexpr int kTotal = 600;
  // Consecutive lost races, after the notifiers are done, that mean no wake-up is left.
  constexpr int kIdleRoundsToGiveUp = 2000;
  Notifier notifier(kTotal);
  std::atomic<int> woken = 0;
  std::atomic<int> notifiers_left = kNotifiers;
  std::vector<std::future<void>> tasks;
  for (int w = 0; w < kWaiters; ++w) {
    tasks.push_back(Start([&]() -> asio::awaitable<void> {
      int idle_rounds = 0;
      while (woken.load() < kTotal && idle_rounds < kIdleRoundsToGiveUp) {
        auto outcome = co_await (notifier.async_wait(asio::use_awaitable) || SleepFor(5us));
        if (outcome.index() == 0) {
          ++woken;
          idle_rounds = 0;
        } else if (notifiers_left.load() == 0) {
          ++idle_rounds;
        }
      }
    }));
  }
  for (int n = 0; n < kNotifiers; ++n) {
    tasks.push_back(Start([&]() -> asio::awaitable<void> {
      for (int i = 0; i < kTotal / kNotifiers; ++i) {
        notifier.Notify();
        // Spaced out so that waits park and their timers expire around the notifies.
        co_await SleepFor(50us);
      }
      --notifiers_left;
    }));
  }
  AwaitAll(tasks);
  EXPECT_EQ(woken.load(), kTotal);
}

// The usual pattern: producers queue items and then notify; the consumer drains the queue
// after each wake-up. Notifies coalesce, but one that races the consumer's wait must never
// be lost, or the last items would stay queued.
TEST_F(NotifierEngineTest, NoWakeUpIsLostWhileNotifiesRaceTheWait) {
  constexpr int kProducers = 4;
  constexpr int kItemsEach = 500;
  constexpr int kTotal = kProducers * kItemsEach;
  Notifier notifier;
  std::mutex mutex;
  int queued = 0;

  auto consumer = Start([&]() -> asio::awaitable<int> {
    int consumed = 0;
    while (consumed < kTotal) {
      co_await notifier.async_wait(asio::use_awaitable);
      std::lock_guard lock(mutex);
      consumed += std::exchange(queued, 0);
    }
    co_return consumed;
  });
  std::vector<std::future<void>> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.push_back(Start([&]() -> asio::awaitable<void> {
      for (int i = 0; i < kItemsEach; ++i) {
        {
          std::lock_guard lock(mutex);
          ++queued;
        }
        notifier.Notify();
        if (i % 8 == 0) co_await test::YieldOnce();
      }
    }));
  }
  AwaitAll(producers);
  EXPECT_EQ(test::AwaitResult(consumer), kTotal);
}

TEST_F(NotifierEngineTest, ShutRacingWaitersReleasesEveryOne) {
  constexpr int kRounds = 100;
  constexpr int kWaiters = 6;
  for (int round = 0; round < kRounds; ++round) {
    Notifier notifier;
    std::vector<std::future<error_code>> waits;
    for (int i = 0; i < kWaiters; ++i) {
      waits.push_back(Start([&]() -> asio::awaitable<error_code> {
        auto [ec] = co_await notifier.async_wait(asio::as_tuple(asio::use_awaitable));
        co_return ec;
      }));
    }
    auto shut = Start([&]() -> asio::awaitable<void> {
      notifier.Notify();
      notifier.Shut();
      co_return;
    });
    test::AwaitResult(shut);
    int woken = 0;
    for (auto& wait : waits) {
      const error_code ec = test::AwaitResult(wait);
      if (!ec) {
        ++woken;
      } else {
        EXPECT_EQ(ec, make_error_code(errc::shut));
      }
    }
    EXPECT_LE(woken, 1);
  }
}

}  // namespace
}  // namespace vex

// SleepFor and WithTimeout: the operation's outcome when it ends first, errc::timeout and a
// cancelled operation when the limit comes first, and failures reported as soon as they
// happen rather than at the limit.
#include "common/async/timeout.hpp"

#include "async_test_harness.hpp"
#include "common/async/handover.hpp"
#include "common/async/one_shot_event.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/system/system_error.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace vex {
namespace {

using namespace std::chrono_literals;
using asio::experimental::awaitable_operators::operator||;

asio::awaitable<int> FailWithABug() {
  throw std::logic_error("a bug");
  co_return 0;
}

class TimeoutTest : public test::EngineTest {
 protected:
  OneShotEvent never_fired_;
  Handover<int> shut_;
};

TEST_F(TimeoutTest, TimedOperationGivesItsOutcomeOrTheTimeout) {
  shut_.Shut();
  struct Case {
    std::string name;
    std::function<asio::awaitable<int>()> op;
    std::chrono::steady_clock::duration limit;
    error_code expected;
  };
  const Case cases[] = {
      // A long limit: the race must end when the operation does, not when the timer would.
      {"ends first", []() -> asio::awaitable<int> { co_return 42; }, 1h, {}},
      {"never ends",
       [this]() -> asio::awaitable<int> {
         co_await never_fired_.async_wait(asio::use_awaitable);
         co_return 42;
       },
       5ms, make_error_code(errc::timeout)},
      {"fails", [this] { return shut_.async_take(asio::use_awaitable); }, 1h,
       make_error_code(errc::shut)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Wrapped in an optional: use_future needs a default-constructible result.
    const auto result = Run([&]() -> asio::awaitable<std::optional<Result<int>>> {
      co_return co_await WithTimeout(c.op(), c.limit);
    });
    EXPECT_EQ(result->error().code(), c.expected);
    if (*result) {
      EXPECT_EQ(result->value(), 42);
    }
  }
}

TEST_F(TimeoutTest, TimedOperationWithoutAValueGivesAnError) {
  OneShotEvent fired;
  fired.Fire();
  struct Case {
    std::string name;
    OneShotEvent* event;
    std::chrono::steady_clock::duration limit;
    error_code expected;
  };
  const Case cases[] = {
      {"ends first", &fired, 1h, {}},
      {"never ends", &never_fired_, 5ms, make_error_code(errc::timeout)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Error error = Run([&]() -> asio::awaitable<Error> {
      co_return co_await WithTimeout(c.event->async_wait(asio::use_awaitable), c.limit);
    });
    EXPECT_EQ(error.code(), c.expected);
  }
}

TEST_F(TimeoutTest, OperationPastItsLimitIsCancelled) {
  Handover<int> handover;
  const Error error = Run([&]() -> asio::awaitable<Error> {
    const auto result = co_await WithTimeout(handover.async_take(asio::use_awaitable), 5ms);
    co_return result.error();
  });
  EXPECT_TRUE(error.Is(errc::timeout));
  // The take is no longer waiting, so nobody can be handed a value.
  EXPECT_FALSE(handover.TryGive(1));
}

// Exceptions are caught inside the tasks: one handed across threads through a future is
// reported as a race by ThreadSanitizer, which cannot see libstdc++'s reference counting.
TEST_F(TimeoutTest, ExceptionOtherThanAnAsioFailurePropagatesAtOnce) {
  const bool propagated = Run([]() -> asio::awaitable<bool> {
    try {
      co_await WithTimeout(FailWithABug(), 1h);
    } catch (const std::logic_error&) {
      co_return true;
    }
    co_return false;
  });
  EXPECT_TRUE(propagated);
}

TEST_F(TimeoutTest, SleepLosingARaceIsCancelledAtOnce) {
  OneShotEvent event;
  auto racing = Start([&]() -> asio::awaitable<std::size_t> {
    auto outcome = co_await (event.async_wait(asio::use_awaitable) || SleepFor(1h));
    co_return outcome.index();
  });
  event.Fire();
  EXPECT_EQ(test::AwaitResult(racing), 0u);
}

TEST_F(TimeoutTest, CancelledSleepThrowsOperationAborted) {
  asio::cancellation_signal signal;
  const auto home = engine_.executor();
  auto sleeping = asio::co_spawn(
      home,
      []() -> asio::awaitable<error_code> {
        try {
          co_await SleepFor(1h);
        } catch (const boost::system::system_error& e) {
          co_return e.code();
        }
        co_return error_code();
      },
      asio::bind_cancellation_slot(signal.slot(), asio::use_future));
  // The signal belongs to the task's context, like every operation of the task.
  asio::post(home, [&] { signal.emit(asio::cancellation_type::terminal); });
  EXPECT_EQ(test::AwaitResult(sleeping), asio::error::operation_aborted);
}

}  // namespace
}  // namespace vex

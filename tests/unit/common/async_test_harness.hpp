// Shared by the tests of the awaitable primitives: a small multi-threaded engine to race
// tasks on, and bounded waits, so that a lost wake-up fails the test instead of hanging it.
#pragma once

#include "common/engine.hpp"
#include "common/error.hpp"

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <utility>
#include <vector>

namespace vex::test {

// Far longer than any of these tests needs; reaching it means a wait was never woken.
inline constexpr std::chrono::seconds kHangLimit{30};

// Waits for `future`; a result still missing after kHangLimit stops the process, since the
// tasks still running may use the test's objects.
template <class T>
T AwaitResult(std::future<T>& future) {
  if (future.wait_for(kHangLimit) != std::future_status::ready) {
    std::fprintf(stderr, "a task did not finish within %lld s: a wake-up was lost\n",
                 static_cast<long long>(kHangLimit.count()));
    std::abort();
  }
  return future.get();
}

class EngineTest : public ::testing::Test {
 protected:
  static constexpr unsigned kThreads = 6;

  // Starts `task` (a callable returning asio::awaitable<T>) on one of the engine's contexts, in
  // turn.
  template <class Task>
  auto Start(Task&& task) {
    return asio::co_spawn(engine_.executor(), std::forward<Task>(task), asio::use_future);
  }

  // Runs `task` to its end and returns its result.
  template <class Task>
  auto Run(Task&& task) {
    auto future = Start(std::forward<Task>(task));
    return AwaitResult(future);
  }

  // Waits for every future of `futures`, in order.
  template <class T>
  static void AwaitAll(std::vector<std::future<T>>& futures) {
    for (auto& f : futures) AwaitResult(f);
  }

  Engine engine_{kThreads};
};

// Runs the handlers that are ready on a context driven by the test's own thread. Handlers are
// posted, never run inside the call that completes them, so nothing runs before this.
inline void RunReady(asio::io_context& io) {
  io.restart();
  io.poll();
}

// Lets the other tasks run before the calling coroutine goes on.
inline asio::awaitable<void> YieldOnce() {
  const auto executor = co_await asio::this_coro::executor;
  co_await asio::post(executor, asio::use_awaitable);
}

// Counts the completions of a callback handler and keeps the last error, for tests that
// drive a local io_context by hand and check exactly when (and how often) a handler ran.
struct CompletionLog {
  int calls = 0;
  error_code last;

  auto Handler() {
    return [this](error_code ec) {
      ++calls;
      last = ec;
    };
  }
};

}  // namespace vex::test

// Running coroutines from a test's own thread, with a limit so that a broken test fails
// instead of hanging.
#pragma once

#include "common/engine.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <type_traits>

namespace vex::test {

// Registers, once per test program, a global environment that stops the engine after the last
// test: tasks still running (a session in its retry pause, say) must not run on while the
// process exits and its libraries clean up beneath them.
bool stopEngineAfterTheTests();
inline const bool kEngineStopsAfterTheTests = stopEngineAfterTheTests();

// Starts `task` (a callable returning asio::awaitable<T>) on `executor`; the future yields its
// result. Unlike asio::use_future, T need not be default-constructible.
template <class Task>
auto startTaskOn(const asio::any_io_executor& executor, Task&& task) {
  using T = typename std::invoke_result_t<Task&>::value_type;
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  spawnOn(executor, [task = std::forward<Task>(task), promise]() mutable -> asio::awaitable<void> {
    if constexpr (std::is_void_v<T>) {
      co_await task();
      promise->set_value();
    } else {
      promise->set_value(co_await task());
    }
  });
  return future;
}

// The same on one of the process-wide engine's contexts.
template <class Task>
auto startTask(Task&& task) {
  return startTaskOn(engine().executor(), std::forward<Task>(task));
}

// Runs `task` to its end and returns its result. A task still running after `limit` is a
// hung test: the process stops with a message rather than blocking the suite.
template <class Task>
auto runTask(Task&& task, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto future = startTask(std::forward<Task>(task));
  if (future.wait_for(limit) != std::future_status::ready) {
    std::fprintf(stderr, "runTask: the task did not finish within %lld ms\n",
                 static_cast<long long>(limit.count()));
    std::abort();
  }
  return future.get();
}

}  // namespace vex::test

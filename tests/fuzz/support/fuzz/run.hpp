// Running one fuzz input's coroutine from libFuzzer's thread, on the engine or on a context
// of the calling thread's own. An input that
// keeps its task running past the limit is a hang, and a hang is a finding: the process
// stops loudly so that libFuzzer keeps the input.
#pragma once

#include "common/engine.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>

namespace vex::fuzz {

template <class Task>
void runToEnd(Task&& task, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  spawn([task = std::forward<Task>(task), done]() mutable -> asio::awaitable<void> {
    co_await task();
    done->set_value();
  });
  if (finished.wait_for(limit) != std::future_status::ready) {
    std::fprintf(stderr, "fuzz: the input's task did not end within %lld ms\n",
                 static_cast<long long>(limit.count()));
    std::abort();
  }
}

// Runs `task` on a context of the calling thread until the task and everything it started
// on that context have ended. Code that does not post to the engine runs this way without
// a hand-off between threads, many times faster, and the same input always takes the same
// path.
template <class Task>
void runHere(Task&& task) {
  static thread_local asio::io_context context;
  bool done = false;
  spawnOn(context.get_executor(),
          [task = std::forward<Task>(task), &done]() mutable -> asio::awaitable<void> {
            co_await task();
            done = true;
          });
  context.restart();
  context.run();
  if (!done) {
    std::fprintf(stderr, "fuzz: the input's task stopped without ending\n");
    std::abort();
  }
}

// Waits until `owner` is gone (every task that held it has ended), or stops the process as
// runToEnd does.
template <class T>
void awaitRelease(const std::weak_ptr<T>& owner,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!owner.expired()) {
    if (std::chrono::steady_clock::now() > until) {
      std::fprintf(stderr, "fuzz: an object of the input outlived its tasks by %lld ms\n",
                   static_cast<long long>(limit.count()));
      std::abort();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

}  // namespace vex::fuzz

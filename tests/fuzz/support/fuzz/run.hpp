// Running one fuzz input's coroutines on a context of libFuzzer's own thread. A hang is a
// finding: the process stops loudly so that libFuzzer keeps the input.
#pragma once

#include "common/engine.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdio>
#include <cstdlib>

namespace vex::fuzz {

// The context of the calling thread that runHere runs.
inline asio::io_context& hereContext() {
  static thread_local asio::io_context context;
  return context;
}
inline asio::any_io_executor hereExecutor() {
  return hereContext().get_executor();
}

// Runs `task` on the calling thread's context until the task and everything it started on
// that context have ended or wait for nothing that could still happen. Code that does not
// post to the engine runs this way without a hand-off between threads, many times faster,
// and the same input always takes the same path. A task left waiting when the context runs
// out of work can never end: that is a hang, and stops the process.
template <class Task>
void runHere(Task&& task) {
  bool done = false;
  spawnOn(hereExecutor(),
          [task = std::forward<Task>(task), &done]() mutable -> asio::awaitable<void> {
            co_await task();
            done = true;
          });
  hereContext().restart();
  hereContext().run();
  if (!done) {
    std::fprintf(stderr, "fuzz: the input's task waits for something that cannot happen\n");
    std::abort();
  }
}

}  // namespace vex::fuzz

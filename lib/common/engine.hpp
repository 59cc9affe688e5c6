// The process-wide engine: one io_context run by a pool of threads, on which every task of
// the tunnel engine runs as a C++20 coroutine.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include <exception>
#include <thread>
#include <vector>

namespace vex {

namespace asio = boost::asio;

using Strand = asio::strand<asio::io_context::executor_type>;

class Engine {
 public:
  // Starts `threads` threads (at least one) running the context until stop().
  explicit Engine(unsigned threads);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  asio::io_context& context() noexcept { return context_; }
  asio::any_io_executor executor() { return context_.get_executor(); }

  // Every task runs on a strand of its own, so that the completions and cancellations
  // delivered to it never run at the same time as its own code.
  Strand newStrand() { return asio::make_strand(context_); }

  // Stops the context and joins the threads; idempotent.
  void stop();

  // Hardware threads, at least two and at most four. Every hand-off between tasks posts to
  // the context, and each post wakes an idle thread when there is one: with many idle
  // threads nearly every hand-off becomes a futex wake-up and a thread switch. Four threads
  // carry a multiplexed stream several times faster than fifteen (docs/BENCHMARKS.md).
  static unsigned defaultThreadCount() noexcept;

 private:
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

// The process-wide engine, started on first use with defaultThreadCount() threads. It is
// never destroyed: its threads run until the process ends, so no task can outlive the
// objects it uses at exit.
Engine& engine();

// Completion of a detached task: a task that ends by an exception is a programming error
// (expected failures are values), so it is reported and the process stops loudly.
void onTaskEnd(std::exception_ptr failure);

// Starts `task` (a callable returning asio::awaitable<void>) as a new task on a fresh
// strand of `executor`. The callable itself is handed over, never a coroutine made from it,
// so its captures live as long as the task.
template <class Executor, class Task>
void spawnOn(const Executor& executor, Task&& task) {
  asio::co_spawn(asio::make_strand(executor), std::forward<Task>(task), onTaskEnd);
}

// Starts `task` as a new task on the process-wide engine.
template <class Task>
void spawn(Task&& task) {
  spawnOn(engine().executor(), std::forward<Task>(task));
}

}  // namespace vex

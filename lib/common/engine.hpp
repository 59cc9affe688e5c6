// The process-wide engine: a small set of single-threaded io_contexts, one per engine thread,
// on which every task of the tunnel engine runs as a C++20 coroutine.
//
// A tunnel session and everything it owns live on one context, its home: the tasks it starts
// inherit the context they were started from, so their hand-offs are queue pushes on one
// thread, with no strand, no futex and no wake-up of another thread. Work from other threads
// (the UI, the supervisor, another session) is posted to the home context.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

namespace vex {

namespace asio = boost::asio;

class Engine;

// The home of a session: one of the engine's contexts, counted as carrying one more session
// for as long as a copy of this lives, so that the next session is placed elsewhere.
class Home {
 public:
  asio::any_io_executor executor() const { return executor_; }

 private:
  friend class Engine;
  Home(asio::any_io_executor executor, std::shared_ptr<void> placement)
      : executor_(std::move(executor)), placement_(std::move(placement)) {}

  asio::any_io_executor executor_;
  std::shared_ptr<void> placement_;
};

class Engine {
 public:
  // Starts `contexts` contexts (at least one), each run by a thread of its own until stop().
  explicit Engine(unsigned contexts);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The context that work started now belongs on: the calling thread's own when it is one of
  // this engine's threads (so a task's children stay at its home), otherwise the least loaded.
  asio::io_context& context();
  asio::any_io_executor executor() { return context().get_executor(); }

  // A home for a new session: the context carrying the fewest sessions.
  Home place();

  unsigned contextCount() const noexcept { return static_cast<unsigned>(slots_.size()); }

  // Stops the contexts and joins their threads; idempotent.
  void stop();

  // The hardware's thread count, at least one and at most eight: a session uses one context
  // at a time, so more contexts than that only pay off with more busy sessions than a
  // desktop client carries.
  static unsigned defaultContextCount() noexcept;

 private:
  struct Slot {
    // Run by one thread only: Asio may then skip the locks it takes for a shared scheduler's
    // own thread, and a post from that thread never wakes another.
    asio::io_context context{1};
    asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
    std::atomic<unsigned> sessions{0};
    std::thread thread;
  };

  Slot& leastLoaded();

  std::vector<std::unique_ptr<Slot>> slots_;
  std::atomic<unsigned> nextTie_{0};
};

// The process-wide engine, started on first use with defaultContextCount() contexts. It is
// never destroyed: its threads run until the process ends, so no task can outlive the
// objects it uses at exit.
Engine& engine();

// Completion of a detached task: a task that ends by an exception is a programming error
// (expected failures are values), so it is reported and the process stops loudly.
void onTaskEnd(std::exception_ptr failure);

// Starts `task` (a callable returning asio::awaitable<void>) as a new task on `executor`,
// which must be a single-threaded context's (every engine context is), so that the task's
// completions never run at the same time as its own code. The callable itself is handed
// over, never a coroutine made from it, so its captures live as long as the task.
template <class Executor, class Task>
void spawnOn(const Executor& executor, Task&& task) {
  asio::co_spawn(executor, std::forward<Task>(task), onTaskEnd);
}

// Starts `task` on engine().executor(): the caller's own context from an engine thread.
template <class Task>
void spawn(Task&& task) {
  spawnOn(engine().executor(), std::forward<Task>(task));
}

}  // namespace vex

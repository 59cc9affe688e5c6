// The engine's contexts: where sessions are placed and where a task's children run.
#include "common/engine.hpp"

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace vex {
namespace {

// Which engine thread runs `executor`'s handlers.
std::thread::id threadOf(const asio::any_io_executor& executor) {
  // get() blocks until the task has run, so this must be called from outside the engine: on the
  // executor's own thread it would wait for itself.
  return asio::co_spawn(
             executor,
             []() -> asio::awaitable<std::thread::id> { co_return std::this_thread::get_id(); },
             asio::use_future)
      .get();
}

TEST(EngineTest, SessionsArePlacedOnTheLeastLoadedContext) {
  Engine engine(3);
  std::vector<Home> homes;
  std::set<std::thread::id> threads;
  for (int i = 0; i < 3; ++i) {
    // The Home objects are kept because a placement counts only as long as its Home lives.
    homes.push_back(engine.place());
    threads.insert(threadOf(homes.back().executor()));
  }
  EXPECT_EQ(threads.size(), 3u) << "three sessions on three contexts share none";

  // The second session ends: the next one takes its context, the only one carrying none.
  const std::thread::id freed = threadOf(homes[1].executor());
  // Destroying this Home lowers its context's load to 0 while the other two stay at 1, which
  // leaves one possible choice for the next placement.
  homes.erase(homes.begin() + 1);
  const Home next = engine.place();
  EXPECT_EQ(threadOf(next.executor()), freed);
}

TEST(EngineTest, ACopyOfAHomeKeepsItsPlacement) {
  Engine engine(2);
  std::optional<Home> original(engine.place());
  const Home copy = *original;
  // If dropping the original released the placement, both contexts would look idle and the next
  // session could land beside the copy. The copy must keep its context counted as loaded.
  original.reset();
  const Home next = engine.place();
  EXPECT_NE(threadOf(next.executor()), threadOf(copy.executor()));
}

TEST(EngineTest, WorkStartedFromATaskStaysOnItsContext) {
  Engine engine(4);
  const Home home = engine.place();
  auto sameContext = asio::co_spawn(
      home.executor(),
      [&engine]() -> asio::awaitable<bool> {
        const auto own = co_await asio::this_coro::executor;
        bool all = true;
        // Eight calls on four contexts: handing them out in turn would give a different executor
        // within the loop.
        for (int i = 0; i < 8; ++i) all = all && engine.executor() == own;
        co_return all;
      },
      asio::use_future);
  // Waiting here also keeps the engine alive while the task uses it by reference.
  EXPECT_TRUE(sameContext.get());
}

TEST(EngineTest, WorkStartedFromOutsideGoesRoundTheIdleContexts) {
  Engine engine(3);
  std::set<std::thread::id> threads;
  // These calls come from the test's thread, which belongs to no context, so three calls must
  // reach all three.
  for (int i = 0; i < 3; ++i) threads.insert(threadOf(engine.executor()));
  EXPECT_EQ(threads.size(), 3u);
}

}  // namespace
}  // namespace vex

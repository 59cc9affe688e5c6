// Many threads logging through sessions' loggers and the facility while others read, clear,
// make and close stores: every line must stay whole and the locks must never invert.
#include "app/trpc_logger.hpp"

#include "app/run_log.hpp"
#include "common/logs.hpp"
#include "logging_test_env.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vex {
namespace {

using test::lines;
using test::readFile;

// Four writers log 400 rounds each through three shared stores and the facility, while one thread
// reads and clears the run log and another keeps closing all stores. Once everything has stopped,
// the files are read and each line is checked for its shape. Lines are not counted, because an
// entry is dropped when its store closes between lookup and write.
class LoggingConcurrencyTest : public test::LoggingTest {};

TEST_F(LoggingConcurrencyTest, WritersReadersAndClosersTogether) {
  const std::vector<std::string> ids = {"a:1|k", "b:2|k", "c:3|k"};
  constexpr int kWriters = 4;
  constexpr int kPerWriter = 400;
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < kPerWriter; ++i) {
        // The store is looked up afresh in each round because the closer may have shut the last
        // one. In round 0 the writers take ids 0, 1, 2 and 0, so stores are shared.
        trpcLogger logger(getClientLogStore(ids[static_cast<std::size_t>(i + w) % ids.size()]));
        logger.Info("writer %d line %d connected", MakeFormatArgs(w, i));
        logger.Trace("trace %d", MakeFormatArgs(i));
        logs::Warn("facility %d", w);
      }
    });
  }
  threads.emplace_back([&] {
    while (!done) {
      EXPECT_LE(runLogSnapshot().size(), 3000u);
      clearRunLogs();
    }
  });
  threads.emplace_back([&] {
    while (!done) closeAllLogStores();
  });
  // The writers are joined before done is set, which keeps the reader and the closer running
  // through all the writing.
  for (int w = 0; w < kWriters; ++w) threads[static_cast<std::size_t>(w)].join();
  done = true;
  for (std::size_t t = kWriters; t < threads.size(); ++t) threads[t].join();
  closeAllLogStores();

  for (const auto& id : ids) {
    for (const std::string& line : lines(readFile(getClientLogFilePath(id)))) {
      // Two writes mixed into one line would break its start or its end.
      EXPECT_EQ(line.rfind("{\"timestamp\":", 0), 0u) << line;
      EXPECT_EQ(line.back(), '}') << line;
    }
  }
  for (const std::string& line : lines(readFile(test::defaultLogsFolder() / "vxc-client.log"))) {
    EXPECT_TRUE(line.find("[I] [") != std::string::npos ||
                line.find("[D] [") != std::string::npos ||
                line.find("[W] [logging_concurrency_test.cpp:") != std::string::npos)
        << line;
  }
  // The facility is still attached to the run log after the storm.
  logs::Warn("after the storm");
  const auto entries = runLogSnapshot();
  ASSERT_FALSE(entries.empty());
  EXPECT_NE(entries.back().Message.find("]  after the storm"), std::string::npos);
  EXPECT_EQ(entries.back().Type, "warning");
}

}  // namespace
}  // namespace vex

// The executor new client tasks start on: every strand layer of the starter is taken off,
// so that a new task's own strand runs beside the starter's instead of inside it.
#include "client/task_executor.hpp"

#include "common/engine.hpp"

#include <gtest/gtest.h>

namespace vex {
namespace {

TEST(TaskExecutorTest, EveryStrandLayerIsTakenOff) {
  const asio::any_io_executor pool = engine().executor();
  const asio::any_io_executor once = asio::make_strand(pool);
  const asio::any_io_executor twice = asio::make_strand(once);
  EXPECT_NE(twice, pool);
  EXPECT_EQ(unwrapStrands(once), pool);
  EXPECT_EQ(unwrapStrands(twice), pool);
  EXPECT_EQ(unwrapStrands(pool), pool);
}

}  // namespace
}  // namespace vex

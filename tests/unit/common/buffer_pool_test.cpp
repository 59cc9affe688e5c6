// Buffer pools hand out buffers of one size and never take back a buffer of another.
#include "common/buffer_pool.hpp"

#include <gtest/gtest.h>

namespace vex {
namespace {

// Checks the sizes of the shared process pools, then uses small local pools to show when a
// returned buffer is kept, dropped or handed out again.
TEST(BufferPoolTest, ProcessPoolsHaveTheirSizes) {
  EXPECT_EQ(copyBufferPool().Get().size(), 32768u);
  EXPECT_EQ(controlBufferPool().Get().size(), 65536u);
  EXPECT_EQ(udpBufferPool().Get().size(), 1672u);
}

TEST(BufferPoolTest, ABufferCutShorterIsDroppedNotReused) {
  BufferPool pool(32768, 8);
  Bytes cut = pool.Get();
  // A buffer of 100 bytes no longer fits the pool's 32768, so Put discards it and the next Get
  // still has the full size.
  cut.resize(100);
  pool.Put(std::move(cut));
  EXPECT_EQ(pool.idleCount(), 0u);
  EXPECT_EQ(pool.Get().size(), 32768u);
}

TEST(BufferPoolTest, ReturnedBuffersAreReusedUpToTheIdleLimit) {
  BufferPool pool(16, 2);
  Bytes a = pool.Get();
  // The address is noted before the move, since equal storage is what proves the reuse.
  const auto* storage = a.data();
  pool.Put(std::move(a));
  EXPECT_EQ(pool.Get().data(), storage);

  // The pool is empty again here, as the buffer taken above was not returned. Of these five, two
  // are kept.
  for (int i = 0; i < 5; ++i) pool.Put(Bytes(16));
  EXPECT_EQ(pool.idleCount(), 2u);
}

TEST(BufferPoolTest, DroppingTheIdleBuffersLeavesThePoolWorking) {
  BufferPool pool(16, 4);
  for (int i = 0; i < 3; ++i) pool.Put(Bytes(16));
  pool.DropIdle();
  EXPECT_EQ(pool.idleCount(), 0u);
  EXPECT_EQ(pool.Get().size(), 16u);
  pool.Put(Bytes(16));
  EXPECT_EQ(pool.idleCount(), 1u);
}

TEST(BufferPoolTest, PooledBufferGoesBackAtScopeEnd) {
  BufferPool pool(64, 4);
  { PooledBuffer borrowed(pool); }
  EXPECT_EQ(pool.idleCount(), 1u);
}

}  // namespace
}  // namespace vex

// The run log's ring: order of entries, overwriting the oldest when full, emptying.
#include "app/ring_buffer.hpp"

#include <gtest/gtest.h>

namespace vex {
namespace {

// Pushes numbered entries and compares the messages of a snapshot, so a lost, repeated or
// misplaced entry shows up as a wrong number. The expected numbers assume a capacity of 3000.
ConnectionLog entry(std::size_t n) {
  return {"t", "m" + std::to_string(n), "info", ""};
}

std::vector<std::string> messages(const ringBuffer& ring) {
  std::vector<std::string> result;
  for (const auto& e : ring.snapshot()) result.push_back(e.Message);
  return result;
}

TEST(RingBufferTest, KeepsEntriesOldestFirstUntilFull) {
  ringBuffer ring;
  EXPECT_TRUE(ring.snapshot().empty());
  for (std::size_t n = 1; n <= 3; ++n) ring.push(entry(n));
  EXPECT_EQ(messages(ring), (std::vector<std::string>{"m1", "m2", "m3"}));
}

TEST(RingBufferTest, TheEntryAfterTheCapacityReplacesTheOldest) {
  ringBuffer ring;
  // One push beyond the capacity drops m1 alone, leaving m2 to m3001.
  for (std::size_t n = 1; n <= ringBuffer::kCapacity + 1; ++n) ring.push(entry(n));
  const auto all = messages(ring);
  ASSERT_EQ(all.size(), ringBuffer::kCapacity);
  EXPECT_EQ(all.front(), "m2");
  EXPECT_EQ(all.back(), "m3001");
  // Still oldest first after wrapping many times.
  for (std::size_t n = 3002; n <= 7500; ++n) ring.push(entry(n));
  const auto wrapped = messages(ring);
  // After 7500 pushes the oldest survivor is 7500 - 3000 + 1 = 4501.
  EXPECT_EQ(wrapped.front(), "m4501");
  EXPECT_EQ(wrapped.back(), "m7500");
}

TEST(RingBufferTest, ClearingStartsAfresh) {
  ringBuffer ring;
  // Filling past the capacity first means clearing must also reset a ring that has already
  // wrapped.
  for (std::size_t n = 1; n <= ringBuffer::kCapacity + 10; ++n) ring.push(entry(n));
  ring.clear();
  EXPECT_TRUE(ring.snapshot().empty());
  ring.push(entry(1));
  ring.push(entry(2));
  EXPECT_EQ(messages(ring), (std::vector<std::string>{"m1", "m2"}));
}

}  // namespace
}  // namespace vex

// The chained ring queue: order across rings, the tail wrap, the growth rule and a
// many-thread run in which every item must come out exactly once and in its producer's
// order.
#include "mux/buf_chain.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace vex::mux {
namespace {

TEST(BufChain, FifthPushIntoFourSlotsChainsAnEightSlotRing) {
  bufChain<int> chain(4);
  std::array<int, 5> items{1, 2, 3, 4, 5};
  for (int& item : items) chain.pushHead(&item);
  ASSERT_NE(chain.head.load(), chain.tail.load());
  EXPECT_EQ(chain.head.load()->ring.size(), 8u);
  for (int& item : items) EXPECT_EQ(chain.popTail(), &item);
  EXPECT_EQ(chain.popTail(), nullptr);
}

TEST(BufChain, EmptyChainPopsNothing) {
  bufChain<int> chain(4);
  EXPECT_EQ(chain.popTail(), nullptr);
  EXPECT_EQ(chain.popTail(), nullptr);
}

TEST(BufChain, RingsDoubleUpToTheCap) {
  EXPECT_EQ(bufChain<int>::nextRingSize(4), 8u);
  EXPECT_EQ(bufChain<int>::nextRingSize(1u << 29), 1u << 30);
  EXPECT_EQ(bufChain<int>::nextRingSize(1u << 30), 1u << 30);
}

TEST(BufDequeue, TailWrapsToZeroWithoutTouchingTheHead) {
  bufDequeue<int> ring(4);
  int a = 1, b = 2;
  // Tail at 0xFFFFFFFF, two items claimed: the head has wrapped to 1 already.
  ring.headTail.store(bufDequeue<int>::pack(0xFFFFFFFFu, 0xFFFFFFFFu));
  ASSERT_TRUE(ring.pushHead(&a));
  ASSERT_TRUE(ring.pushHead(&b));
  ASSERT_EQ(bufDequeue<int>::headOf(ring.headTail.load()), 1u);
  EXPECT_EQ(ring.popTail(), &a);
  EXPECT_EQ(bufDequeue<int>::tailOf(ring.headTail.load()), 0u);
  EXPECT_EQ(bufDequeue<int>::headOf(ring.headTail.load()), 1u);
  EXPECT_EQ(ring.popTail(), &b);
  EXPECT_EQ(ring.popTail(), nullptr);
}

TEST(BufDequeue, RefusesAPushWhenFull) {
  bufDequeue<int> ring(2);
  int a = 1;
  EXPECT_TRUE(ring.pushHead(&a));
  EXPECT_TRUE(ring.pushHead(&a));
  EXPECT_FALSE(ring.pushHead(&a));
}

// Several producers push numbered items while several consumers pop: every item comes out
// once, and each producer's items come out in the order it pushed them. The small first
// ring makes the run chain many new rings while others push and pop.
TEST(BufChainStress, EveryItemOnceAndInEachProducersOrder) {
  constexpr int producers = 4;
  constexpr int consumers = 4;
  constexpr int perProducer = 50000;
  struct Item {
    int producer;
    int seq;
  };
  std::vector<std::vector<Item>> items(producers, std::vector<Item>(perProducer));
  for (int p = 0; p < producers; ++p) {
    for (int i = 0; i < perProducer; ++i) items[p][i] = {p, i};
  }
  bufChain<Item> chain(4);
  std::atomic<int> popped{0};
  std::vector<std::vector<std::atomic<int>>> seen(producers);
  for (auto& s : seen) s = std::vector<std::atomic<int>>(perProducer);
  std::atomic<bool> ordered{true};

  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) {
    threads.emplace_back([&, p] {
      for (auto& item : items[p]) chain.pushHead(&item);
    });
  }
  for (int c = 0; c < consumers; ++c) {
    threads.emplace_back([&] {
      // What this consumer saw last from each producer: a consumer's own pops must keep
      // each producer's order.
      std::array<int, producers> last;
      last.fill(-1);
      while (popped.load() < producers * perProducer) {
        Item* item = chain.popTail();
        if (item == nullptr) {
          std::this_thread::yield();
          continue;
        }
        seen[item->producer][item->seq].fetch_add(1);
        if (item->seq <= last[item->producer]) ordered.store(false);
        last[item->producer] = item->seq;
        popped.fetch_add(1);
      }
    });
  }
  for (auto& t : threads) t.join();

  EXPECT_TRUE(ordered.load());
  EXPECT_EQ(chain.popTail(), nullptr);
  for (int p = 0; p < producers; ++p) {
    for (int i = 0; i < perProducer; ++i) {
      ASSERT_EQ(seen[p][i].load(), 1) << "producer " << p << " item " << i;
    }
  }
}

}  // namespace
}  // namespace vex::mux

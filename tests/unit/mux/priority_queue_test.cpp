// The write queue's order: keep-alive first, open-handshake frames before data with one data
// frame let through after eight of them in a row; and at most one pong waiting.
#include "mux/priority_queue.hpp"

#include "support/run_task.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vex::mux {
namespace {

// The tests fill a queue and empty it again, so that the order of release can be compared as a
// string of letters or a list of payloads. Frames made by push() carry no content and pass into
// the queue's ownership; drain() takes them until TryPop() gives null. Waiting is tested apart,
// with Pop() running as a task while the test thread pushes or stops. The pong test gives its
// frames text, so that a frame handed back by Push() can be told from the one that stays.
void push(priorityQueue& queue, std::uint8_t flag, std::int32_t id) {
  FramePtr frame = newFrame();
  frame->Set(flag, id, std::span<const std::uint8_t>());
  queue.Push(std::move(frame));
}

// The flags of every frame the queue gives, as letters: H highest, M middle, L lowest.
std::string drain(priorityQueue& queue) {
  std::string order;
  while (FramePtr frame = queue.TryPop()) {
    switch (frame->flag) {
      case flagPing:
      case flagPong:
        order += 'H';
        break;
      case flagOpen:
      case flagOpenOk:
      case flagOpenFail:
        order += 'M';
        break;
      default:
        order += 'L';
    }
  }
  return order;
}

TEST(PriorityQueue, EightMiddleThenOneLowestThenTheRest) {
  priorityQueue queue;
  for (int i = 0; i < 10; ++i) push(queue, flagOpen, i);
  for (int i = 0; i < 10; ++i) push(queue, flagData, i);
  // Of ten opens, eight leave in a row and one data frame is let through; the two opens left then
  // go ahead of the remaining nine data frames.
  EXPECT_EQ(drain(queue),
            "MMMMMMMM"
            "L"
            "MM"
            "LLLLLLLLL");
}

TEST(PriorityQueue, KeepAliveOvertakesEverythingWaiting) {
  priorityQueue queue;
  push(queue, flagData, 1);
  push(queue, flagWindow, 1);
  push(queue, flagOpenOk, 2);
  push(queue, flagPing, keepAliveId);
  push(queue, flagPong, keepAliveId);
  EXPECT_EQ(drain(queue), "HHMLL");
}

TEST(PriorityQueue, KeepsOrderWithinALevel) {
  priorityQueue queue;
  // Odd ids are data and even ids closes. Both are of the lowest level, so a close must not
  // overtake data pushed before it.
  for (std::int32_t id = 1; id <= 300; ++id) push(queue, id % 2 ? flagData : flagClose, id);
  for (std::int32_t id = 1; id <= 300; ++id) ASSERT_EQ(queue.TryPop()->id, id);
}

TEST(PriorityQueue, PopWaitsForAPushAndEndsOnStop) {
  priorityQueue queue;
  auto taken = test::startTask([&]() -> asio::awaitable<std::int32_t> {
    FramePtr frame = co_await queue.Pop();
    co_return frame ? frame->id : 0;
  });
  // The task may or may not be waiting yet when the frame arrives; both ways must give 42, as a
  // null frame would give 0.
  push(queue, flagData, 42);
  EXPECT_EQ(taken.get(), 42);

  auto stopped = test::startTask([&]() -> asio::awaitable<bool> {
    FramePtr frame = co_await queue.Pop();
    co_return frame == nullptr;
  });
  queue.Stop();
  EXPECT_TRUE(stopped.get());
}

FramePtr contentFrame(std::uint8_t flag, const std::string& content) {
  FramePtr frame = newFrame();
  frame->Set(flag, keepAliveId,
             std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
  return frame;
}

std::string contentOf(const FramePtr& frame) {
  const auto content = frame->content();
  return std::string(content.begin(), content.end());
}

TEST(PriorityQueue, ANewerPongTakesThePlaceOfTheOneWaitingWhilePingsQueue) {
  priorityQueue queue;
  EXPECT_FALSE(queue.Push(contentFrame(flagPong, "first")));
  EXPECT_FALSE(queue.Push(contentFrame(flagPing, "ping one")));
  const FramePtr displaced = queue.Push(contentFrame(flagPong, "second"));
  ASSERT_TRUE(displaced);
  EXPECT_EQ(contentOf(displaced), "first");
  EXPECT_FALSE(queue.Push(contentFrame(flagPing, "ping two")));
  EXPECT_EQ(contentOf(queue.Push(contentFrame(flagPong, "third"))), "second");

  std::vector<std::string> sent;
  while (FramePtr frame = queue.TryPop()) sent.push_back(contentOf(frame));
  // "third" was pushed after "ping one" but leaves first: a newer pong takes over the old one's
  // position and does not join at the end.
  EXPECT_EQ(sent, (std::vector<std::string>{"third", "ping one", "ping two"}));
  // Once the waiting pong has left, the next one waits again.
  EXPECT_FALSE(queue.Push(contentFrame(flagPong, "fourth")));
  EXPECT_EQ(contentOf(queue.TryPop()), "fourth");
}

}  // namespace
}  // namespace vex::mux

// Two sessions over real loopback TCP: many streams moving data both ways at once with
// every byte checked, a slow reader holding its sender back, and a session close waking
// everything that waits on it.
#include "mux_traffic.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace vex::mux::test {
namespace {

using namespace std::chrono_literals;

TEST(MuxLoopback, ManyStreamsMoveDataBothWaysIntact) {
  EXPECT_EQ(moveManyStreams(200, 256 * 1024), "");
}

TEST(MuxLoopback, ASlowReaderHoldsItsSenderBack) {
  constexpr std::size_t size = 3 * 1024 * 1024;
  auto pair = MuxLoopback::Make();
  auto accepting = vex::test::startTask([&]() { return pair->acceptor->Accept(); });
  auto opened = vex::test::runTask([&]() { return pair->opener->NewConn(); });
  ASSERT_TRUE(opened.ok());
  auto accepted = accepting.get();
  ASSERT_TRUE(accepted.ok());
  auto sender = opened.value();
  auto reader = accepted.value();

  auto sending = vex::test::startTask([&]() { return sendAll(*sender, true, size); });
  std::uint32_t largestQueue = 0;
  std::uint32_t largestWindow = 0;
  std::vector<std::uint8_t> buffer(4096);
  std::size_t offset = 0;
  while (offset < size) {
    std::this_thread::sleep_for(100us);
    largestWindow = std::max(largestWindow, reader->Receiving().Load().size);
    largestQueue = std::max(largestQueue, reader->Receiving().QueuedBytes());
    auto result = vex::test::runTask([&]() { return reader->Read(asio::buffer(buffer)); });
    ASSERT_FALSE(result.err) << result.err.message();
    for (std::size_t i = 0; i < result.n; ++i) {
      ASSERT_EQ(buffer[i], expectedByte(reader->Id(), true, offset + i));
    }
    offset += result.n;
  }
  EXPECT_FALSE(sending.get());
  EXPECT_GT(largestQueue, 0u);
  // Held back: the queue stays within what the receiver can have granted (its window grows to
  // at most six times the initial one before rates are known, and a report may be in flight
  // while it shrinks), far below the 3 MiB the sender has to send.
  EXPECT_LE(largestQueue, std::max<std::uint32_t>(largestWindow, 6 * initialWindow));
}

TEST(MuxLoopback, ClosingASessionWakesEveryWaitAndEndsThePeer) {
  auto pair = MuxLoopback::Make();
  auto accepting = vex::test::startTask([&]() { return pair->acceptor->Accept(); });
  auto opened = vex::test::runTask([&]() { return pair->opener->NewConn(); });
  ASSERT_TRUE(opened.ok());
  auto accepted = accepting.get();
  ASSERT_TRUE(accepted.ok());
  auto stream = accepted.value();

  auto blockedAccept = vex::test::startTask([&]() { return pair->acceptor->Accept(); });
  auto blockedRead = vex::test::startTask([&]() -> asio::awaitable<IoResult> {
    std::vector<std::uint8_t> buffer(100);
    co_return co_await stream->Read(asio::buffer(buffer));
  });
  // Nobody reads on the opener's side, so this write waits for room: it is larger than any
  // window the receiving side can grow to while its queue only fills (at most six times the
  // initial window without measured rates).
  std::vector<std::uint8_t> big(initialWindow * 16);
  auto blockedWrite = vex::test::startTask([&]() { return stream->Write(asio::buffer(big)); });
  std::this_thread::sleep_for(50ms);

  EXPECT_FALSE(pair->acceptor->Close());
  EXPECT_FALSE(blockedAccept.get().ok());
  EXPECT_TRUE(blockedRead.get().err.IsEof());
  EXPECT_EQ(blockedWrite.get().message(), "conn.writeWindow: window closed");
  // The peer sees the connection end and closes too.
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (!pair->opener->IsClose() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(pair->opener->IsClose());
}

}  // namespace
}  // namespace vex::mux::test

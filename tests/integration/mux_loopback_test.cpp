// Two sessions over real loopback TCP: many streams moving data both ways at once with
// every byte checked, a slow reader holding its sender back, and a session close waking
// everything that waits on it.
#include "mux_loopback.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace vex::mux::test {
namespace {

using namespace std::chrono_literals;

// The byte at `offset` of stream `id`'s data in one direction.
std::uint8_t expectedByte(std::int32_t id, bool fromOpener, std::size_t offset) {
  return static_cast<std::uint8_t>(offset * 31 + static_cast<std::size_t>(id) * 7 +
                                   (fromOpener ? 1 : 0) + offset / 251);
}

// Writes `size` bytes in writes of varying length.
asio::awaitable<Error> sendAll(conn& stream, bool fromOpener, std::size_t size) {
  std::vector<std::uint8_t> chunk;
  std::size_t offset = 0;
  std::size_t step = 1;
  while (offset < size) {
    const std::size_t length = std::min(size - offset, 1 + (step++ * 7919) % 20000);
    chunk.resize(length);
    for (std::size_t i = 0; i < length; ++i) {
      chunk[i] = expectedByte(stream.Id(), fromOpener, offset + i);
    }
    if (auto err = co_await stream.Write(asio::buffer(chunk))) co_return err;
    offset += length;
  }
  co_return Error();
}

// Reads `size` bytes and checks each; the result names the first failure.
asio::awaitable<std::string> receiveAll(conn& stream, bool fromOpener, std::size_t size) {
  std::vector<std::uint8_t> buffer(16384);
  std::size_t offset = 0;
  while (offset < size) {
    auto [n, err] = co_await stream.Read(asio::buffer(buffer));
    if (err) co_return "read failed at " + std::to_string(offset) + ": " + err.message();
    for (std::size_t i = 0; i < n; ++i) {
      if (buffer[i] != expectedByte(stream.Id(), fromOpener, offset + i)) {
        co_return "wrong byte at " + std::to_string(offset + i);
      }
    }
    offset += n;
  }
  co_return std::string();
}

// Both directions of one stream, as seen from one end.
asio::awaitable<std::string> exchange(std::shared_ptr<conn> stream, bool isOpener,
                                      std::size_t size) {
  using asio::experimental::awaitable_operators::operator||;
  std::promise<std::string> received;
  auto receiving = received.get_future();
  auto receiver = [stream, isOpener, size, &received]() -> asio::awaitable<void> {
    received.set_value(co_await receiveAll(*stream, !isOpener, size));
  };
  spawn(std::move(receiver));
  auto sent = co_await sendAll(*stream, isOpener, size);
  // The receiving half runs on a task of its own; wait for it without blocking a thread.
  while (receiving.wait_for(0s) != std::future_status::ready) {
    asio::steady_timer pause(co_await asio::this_coro::executor, 1ms);
    co_await pause.async_wait(asio::use_awaitable);
  }
  if (sent) co_return "write failed: " + sent.message();
  co_return receiving.get();
}

TEST(MuxLoopback, ManyStreamsMoveDataBothWaysIntact) {
  constexpr int streams = 200;
  constexpr std::size_t size = 256 * 1024;
  auto pair = MuxLoopback::Make();

  std::vector<std::future<std::string>> results;
  auto accepting = vex::test::startTask([&]() -> asio::awaitable<std::string> {
    std::vector<std::future<std::string>> served;
    for (int i = 0; i < streams; ++i) {
      auto accepted = co_await pair->acceptor->Accept();
      if (!accepted) co_return accepted.error().message();
      served.push_back(vex::test::startTask(
          [stream = accepted.value()]() { return exchange(stream, false, size); }));
    }
    for (auto& s : served) {
      while (s.wait_for(0s) != std::future_status::ready) {
        asio::steady_timer pause(co_await asio::this_coro::executor, 1ms);
        co_await pause.async_wait(asio::use_awaitable);
      }
      if (auto failure = s.get(); !failure.empty()) co_return failure;
    }
    co_return std::string();
  });
  for (int i = 0; i < streams; ++i) {
    results.push_back(vex::test::startTask([&]() -> asio::awaitable<std::string> {
      auto opened = co_await pair->opener->NewConn();
      if (!opened) co_return opened.error().message();
      co_return co_await exchange(opened.value(), true, size);
    }));
  }
  for (auto& result : results) EXPECT_EQ(result.get(), "");
  EXPECT_EQ(accepting.get(), "");
  EXPECT_FALSE(pair->opener->IsClose());
  EXPECT_FALSE(pair->acceptor->IsClose());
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

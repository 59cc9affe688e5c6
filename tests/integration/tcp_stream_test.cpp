// TCP streams over loopback: deadlines, Close from another thread, cancellation by a lost
// race, and both directions at once.
#include "conn/tcp_stream.hpp"

#include "common/async/timeout.hpp"
#include "common/buffer_pool.hpp"
#include "support/refusing_port.hpp"
#include "support/run_task.hpp"
#include "support/tcp_pair.hpp"

#include <gtest/gtest.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <thread>

namespace vex {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using test::runTask;

// The client side dialled, the server side accepted.
struct StreamPair {
  StreamPtr client;
  StreamPtr server;
};

// Both ends are real sockets in this process, so a test can act on one side and watch the effect
// on the other. The dialled end is returned first, which is why the tests unpack it as client.
StreamPair connectedPair() {
  auto pair = test::connectLoopback();
  return {pair.dialled, pair.accepted};
}

TEST(TcpStreamTest, ReadDeadlineFailsTheReadWithATimeoutAndTheStreamStaysUsable) {
  auto [client, server] = connectedPair();
  client->SetReadDeadline(std::chrono::steady_clock::now() + 150ms);
  const auto started = std::chrono::steady_clock::now();
  std::array<char, 8> buffer{};
  auto read = runTask([&] { return client->Read(asio::buffer(buffer)); });
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(read.err.Is(errc::timeout)) << read.err.message();
  EXPECT_GE(waited, 150ms);

  // A default Deadline lifts the limit. The two bytes that follow prove that the timeout ended
  // only that one read and left the connection itself open.
  client->SetReadDeadline(Deadline{});
  runTask([&]() -> asio::awaitable<void> { co_await server->Write(asio::buffer("hi", 2)); });
  read = runTask([&] { return client->Read(asio::buffer(buffer)); });
  EXPECT_FALSE(read.err);
  EXPECT_EQ(read.n, 2u);
}

TEST(TcpStreamTest, APastOrUnsetDeadlineImposesNoLimit) {
  // Each case gets a fresh pair, so nothing set on one stream can influence the next case.
  for (Deadline deadline : {Deadline{}, std::chrono::steady_clock::now() - 1s}) {
    auto [client, server] = connectedPair();
    client->SetReadDeadline(deadline);
    std::array<char, 8> buffer{};
    auto read = runTask([&]() -> asio::awaitable<IoResult> {
      auto reader = client->Read(asio::buffer(buffer));
      auto writer = [&]() -> asio::awaitable<void> {
        // The data comes 100 ms after the read begins. If a deadline one second in the past
        // counted as already expired, the read would fail during this pause.
        co_await SleepFor(100ms);
        co_await server->Write(asio::buffer("late", 4));
      };
      // Both coroutines run together and both must finish. The writer returns void and so drops
      // out of the result, leaving the plain IoResult of the read. An awaitable can only be moved,
      // hence the std::move.
      co_return co_await (std::move(reader) && writer());
    });
    EXPECT_FALSE(read.err) << read.err.message();
    EXPECT_EQ(read.n, 4u);
  }
}

TEST(TcpStreamTest, DeadlineSetDuringAReadApplies) {
  auto [client, server] = connectedPair();
  std::array<char, 8> buffer{};
  auto pending = test::startTask([&] { return client->Read(asio::buffer(buffer)); });
  // The pause gives the read time to start waiting, so the deadline set next has to reach an
  // operation that is already in progress.
  std::this_thread::sleep_for(50ms);
  client->SetReadDeadline(std::chrono::steady_clock::now() + 50ms);
  // A bounded wait turns a deadline that never fires into a failed assertion instead of an endless
  // wait.
  ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(pending.get().err.Is(errc::timeout));
}

TEST(TcpStreamTest, ClearingTheDeadlineDuringAReadLiftsTheLimit) {
  auto [client, server] = connectedPair();
  client->SetReadDeadline(std::chrono::steady_clock::now() + 200ms);
  std::array<char, 8> buffer{};
  auto pending = test::startTask([&] { return client->Read(asio::buffer(buffer)); });
  client->SetReadDeadline(Deadline{});
  // Here future_status::timeout is the good outcome: after 400 ms, twice the limit that was
  // lifted, the read must still be waiting. The byte written next is what ends it.
  EXPECT_EQ(pending.wait_for(400ms), std::future_status::timeout);
  runTask([&]() -> asio::awaitable<void> { co_await server->Write(asio::buffer("x", 1)); });
  ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(pending.get().err);
}

TEST(TcpStreamTest, CloseFailsPendingAndLaterOperationsAndIsIdempotent) {
  auto [client, server] = connectedPair();
  std::array<char, 8> buffer{};
  // There is no pause before the close, so the read may or may not be waiting yet when it happens.
  // Both orders must give the same error.
  auto pending = test::startTask([&] { return client->Read(asio::buffer(buffer)); });
  std::thread closer([&] { client->Close(); });
  closer.join();
  // The second call must change nothing: the checks below hold for a stream closed twice, once
  // from each thread.
  client->Close();
  ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(pending.get().err.message(), "use of closed network connection");

  auto later = runTask([&] { return client->Write(asio::buffer("x", 1)); });
  EXPECT_TRUE(later.Is(errc::closed));

  // The client had no unread bytes and its late write failed, so the peer must see an orderly end
  // of stream and no data.
  auto peer = runTask([&] { return server->Read(asio::buffer(buffer)); });
  EXPECT_TRUE(peer.err.IsEof()) << peer.err.message();
}

// Waits on the calling thread and hands back the outcome as a value. With as_tuple the error code
// is returned rather than thrown, and the count beside it is ignored. The stream is taken by
// reference, which works because runTask returns only with the task's result.
Error waitReadable(Stream& stream) {
  return runTask([&]() -> asio::awaitable<Error> {
    auto [ec, n] = co_await stream.async_wait_readable(asio::as_tuple(asio::use_awaitable));
    co_return Error(ec);
  });
}

// Waiting for readability reads nothing: it ends once bytes (or the end) arrived, under the
// read deadline, and fails once the stream is closed.
TEST(TcpStreamTest, AWaitForReadabilityEndsWithDataLeftForTheReadAndHonoursDeadlineAndClose) {
  auto [client, server] = connectedPair();
  EXPECT_TRUE(client->CanWaitReadable());
  // Nothing has been sent yet, so only the deadline can end this wait. It is cleared afterwards so
  // that the later waits run without a limit.
  client->SetReadDeadline(std::chrono::steady_clock::now() + 50ms);
  EXPECT_TRUE(waitReadable(*client).Is(errc::timeout));
  client->SetReadDeadline(Deadline{});

  runTask([&]() -> asio::awaitable<void> { co_await server->Write(asio::buffer("hi", 2)); });
  EXPECT_FALSE(waitReadable(*client));
  EXPECT_FALSE(waitReadable(*client)) << "the bytes are still there";
  std::array<char, 8> buffer{};
  auto read = runTask([&] { return client->Read(asio::buffer(buffer)); });
  EXPECT_EQ(read.n, 2u);

  // The read above took both bytes, so nothing is left that could complete this wait; only the
  // Close below can end it.
  auto pending = test::startTask([&]() -> asio::awaitable<Error> {
    auto [ec, n] = co_await client->async_wait_readable(asio::as_tuple(asio::use_awaitable));
    co_return Error(ec);
  });
  std::this_thread::sleep_for(20ms);
  // A wait of zero just polls: the task must still be pending before the close.
  EXPECT_EQ(pending.wait_for(0s), std::future_status::timeout);
  client->Close();
  ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(pending.get().Is(errc::closed));
}

// Closing a socket with unread bytes makes the kernel reset the connection, which throws away
// what was still queued for sending; a close delivers what was written, then ends the stream.
TEST(TcpStreamTest, CloseWithUnreadBytesStillDeliversWhatWasWrittenThenEnds) {
  auto [client, server] = connectedPair();
  const Bytes unread(4096, 0x55);
  // These 4096 bytes stay in the client's receive buffer for the whole test, since the client
  // never reads. They create the situation in which a plain close would reset the connection.
  ASSERT_FALSE(runTask([&] { return server->Write(asio::buffer(unread)); }));
  constexpr std::size_t kSize = 256 * 1024;
  Bytes written(kSize);
  // The bytes follow (i * 31 + 7) mod 256: 7, 38, 69 and so on, with i = 9 giving 286, stored as
  // 30. Lost or shifted data therefore shows up in the comparison, unless the shift is a multiple
  // of 256.
  for (std::size_t i = 0; i < kSize; ++i) written[i] = static_cast<std::uint8_t>(i * 31 + 7);
  auto writing = test::startTask([&] { return client->Write(asio::buffer(written)); });
  // The peer starts reading only after the close, so much is still queued when it happens.
  Bytes arrived(kSize);
  auto reading = test::startTask([&]() -> asio::awaitable<IoResult> {
    co_await SleepFor(200ms);
    co_return co_await ReadFull(*server, asio::buffer(arrived));
  });
  // Close may come only after the write has reported success; from then on the peer is owed all
  // 256 KiB.
  ASSERT_EQ(writing.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(writing.get());
  client->Close();
  ASSERT_EQ(reading.wait_for(10s), std::future_status::ready);
  const IoResult read = reading.get();
  EXPECT_FALSE(read.err) << read.err.message();
  EXPECT_TRUE(arrived == written);
  // Once the expected bytes are in, one more read must report end of stream. A reset would show as
  // a different error.
  std::array<char, 8> after{};
  const IoResult end = runTask([&] { return server->Read(asio::buffer(after)); });
  EXPECT_TRUE(end.err.IsEof()) << end.err.message();
}

TEST(TcpStreamTest, AReadThatLosesARaceIsCancelledAndTheNextReadGetsTheData) {
  auto [client, server] = connectedPair();
  std::array<char, 8> buffer{};
  auto outcome = runTask([&]() -> asio::awaitable<std::size_t> {
    // The operator cancels the loser and waits for it to finish before it returns, so the buffer
    // is free again for the next read. Index 1 means that the sleep won.
    auto raced = co_await (client->Read(asio::buffer(buffer)) || SleepFor(50ms));
    co_return raced.index();
  });
  EXPECT_EQ(outcome, 1u);
  runTask([&]() -> asio::awaitable<void> { co_await server->Write(asio::buffer("ok", 2)); });
  auto read = runTask([&] { return client->Read(asio::buffer(buffer)); });
  EXPECT_FALSE(read.err);
  EXPECT_EQ(std::string(buffer.data(), read.n), "ok");
}

TEST(TcpStreamTest, BothDirectionsCarryMegabytesAtOnce) {
  auto [client, server] = connectedPair();
  constexpr std::size_t kSize = 4 << 20;
  Bytes payload(kSize);
  for (std::size_t i = 0; i < kSize; ++i) payload[i] = static_cast<std::uint8_t>(i * 7);

  // Sends the payload one way and checks it at the other end. The future holds true only if the
  // read succeeded and the bytes match. Running it once per direction makes each stream write and
  // read at the same time.
  auto pump = [&](StreamPtr from, StreamPtr to) {
    return asio::co_spawn(
        engine().executor(),
        [&, from, to]() -> asio::awaitable<bool> {
          auto send = [&]() -> asio::awaitable<void> {
            co_await from->Write(asio::buffer(payload));
          };
          Bytes received(kSize);
          auto receive = [&]() -> asio::awaitable<IoResult> {
            co_return co_await ReadFull(*to, asio::buffer(received));
          };
          // Sending and receiving have to overlap: a 4 MiB write could stall on full socket
          // buffers if the reader started only after it.
          IoResult read = co_await (send() && receive());
          co_return !read.err && received == payload;
        },
        asio::use_future);
  };
  auto forward = pump(client, server);
  auto backward = pump(server, client);
  ASSERT_EQ(forward.wait_for(30s), std::future_status::ready);
  ASSERT_EQ(backward.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(forward.get());
  EXPECT_TRUE(backward.get());
}

// More buffers than one system call takes, empty ones among them, and buffers larger than
// the socket's send buffer, so that writes end part-way through a buffer.
TEST(TcpStreamTest, GatherWriteSendsEveryBufferInOrder) {
  auto [client, server] = connectedPair();
  // The 150 small sizes are 30 rounds of 7, 0, 4085, 1 and 13, or 4106 bytes a round and 123180 in
  // all. With the 3 MiB buffer, an empty one and the last 5 bytes, the total is 3268913 bytes in
  // 153 buffers.
  const std::vector<std::size_t> sizes = [] {
    std::vector<std::size_t> v;
    for (std::size_t i = 0; i < 150; ++i)
      v.push_back(std::array<std::size_t, 5>{7, 0, 4085, 1, 13}[i % 5]);
    v.push_back(3 << 20);
    v.push_back(0);
    v.push_back(5);
    return v;
  }();
  std::size_t total = 0;
  for (auto size : sizes) total += size;
  Bytes payload(total);
  // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, while byte 256
  // is 3328 + 1, stored as 1. Buffers sent in the wrong order are thus noticed.
  for (std::size_t i = 0; i < total; ++i) payload[i] = static_cast<std::uint8_t>(i * 13 + i / 251);
  std::vector<asio::const_buffer> pieces;
  std::size_t offset = 0;
  for (auto size : sizes) {
    // The pieces are adjacent views into payload, so what arrives must equal payload itself. The
    // vector must not be resized while they are in use.
    pieces.emplace_back(payload.data() + offset, size);
    offset += size;
  }

  Bytes received(total);
  auto [written, read] = runTask([&]() -> asio::awaitable<std::tuple<Error, IoResult>> {
    co_return co_await (client->WriteGather(pieces) && ReadFull(*server, asio::buffer(received)));
  });
  EXPECT_FALSE(written) << written.message();
  EXPECT_FALSE(read.err) << read.err.message();
  EXPECT_TRUE(received == payload);
}

TEST(TcpStreamTest, AddressesAreTheSocketEndpoints) {
  auto [client, server] = connectedPair();
  // Each end's remote address must be the other end's local one, port included, so the check is
  // made crosswise.
  EXPECT_EQ(client->RemoteAddr().String(), server->LocalAddr().String());
  EXPECT_EQ(client->LocalAddr().String(), server->RemoteAddr().String());
  EXPECT_EQ(client->RemoteAddr().network, "tcp");
}

TEST(TcpStreamTest, DialingAClosedPortFails) {
  const test::RefusingPort refusing;
  const auto port = std::to_string(refusing.port());
  auto dialed = runTask([&] { return TcpStream::Dial(engine().executor(), "127.0.0.1", port); });
  ASSERT_FALSE(dialed.ok());
  // The exact code is compared, so a dial that failed for another reason, such as a timeout, would
  // not pass.
  EXPECT_EQ(dialed.error().code(), asio::error::connection_refused) << dialed.error().message();
}

}  // namespace
}  // namespace vex

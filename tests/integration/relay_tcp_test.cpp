// Relays over loopback TCP: a Snappy-wrapped tunnel moving megabytes both ways at once, a
// Snappy read cut short by a time limit, and a link asking for both TLS and compression
// getting TLS alone.
#include "relay/copy_wait_group.hpp"
#include "relay/snappy_conn.hpp"
#include "relay/snappy_framing.hpp"

#include "common/async/timeout.hpp"

#include "conn/tcp_listener.hpp"
#include "conn/tcp_stream.hpp"
#include "conn/tls_stream.hpp"
#include "support/run_task.hpp"
#include "support/tcp_pair.hpp"
#include "testserver/self_signed.hpp"

#include <gtest/gtest.h>

#include <random>

namespace vex {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::startTask;

using test::connectLoopback;
using test::TcpPair;

std::string pattern(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(n, '\0');
  // Words from a small alphabet: compressible, but not trivially.
  for (auto& c : out) c = static_cast<char>('a' + random() % 12);
  return out;
}

std::future<Error> sendAll(StreamPtr stream, std::string data) {
  return startTask([stream, data = std::move(data)]() -> asio::awaitable<Error> {
    // Several writes, as a relayed client would make them.
    for (std::size_t at = 0; at < data.size(); at += 100000) {
      const auto piece =
          asio::buffer(data.data() + at, std::min<std::size_t>(100000, data.size() - at));
      if (Error err = co_await stream->Write(piece)) co_return err;
    }
    co_return Error();
  });
}

std::future<std::string> receive(StreamPtr stream, std::size_t n) {
  return startTask([stream, n]() -> asio::awaitable<std::string> {
    std::string out(n, '\0');
    auto [got, err] = co_await ReadFull(*stream, asio::buffer(out));
    EXPECT_FALSE(err) << err.message();
    out.resize(got);
    co_return out;
  });
}

// The error of the next one-byte read: what a stream gives once its peer has gone.
Error readEnd(Stream& stream) {
  return runTask([&]() -> asio::awaitable<Error> {
    char byte;
    co_return (co_await stream.Read(asio::buffer(&byte, 1))).err;
  });
}

TEST(RelayTcpTest, SnappyTunnelMovesMegabytesBothWaysAtOnce) {
  auto tunnel = connectLoopback();
  auto target = connectLoopback();
  RelayPools pools(2);
  auto relay = startTask([&]() -> asio::awaitable<void> {
    co_await CopyWaitGroup(tunnel.dialled, target.dialled, false, true, pools);
  });
  auto server = SnappyConn::New(tunnel.accepted);

  const std::string down = pattern(8 << 20, 1);
  const std::string up = pattern(8 << 20, 2);
  auto sentDown = sendAll(server, down);
  auto sentUp = sendAll(target.accepted, up);
  auto gotDown = receive(target.accepted, down.size());
  auto gotUp = receive(server, up.size());
  EXPECT_FALSE(sentDown.get());
  EXPECT_FALSE(sentUp.get());
  EXPECT_TRUE(gotDown.get() == down);
  EXPECT_TRUE(gotUp.get() == up);

  target.accepted->Close();
  ASSERT_EQ(relay.wait_for(20s), std::future_status::ready);
  const Error ended = readEnd(*server);
  EXPECT_TRUE(ended.IsEof()) << ended.message();
}

TEST(RelayTcpTest, ASnappyReadCutShortByATimeLimitGoesOnWhereItStopped) {
  auto tcp = connectLoopback();
  auto conn = SnappyConn::New(tcp.dialled);
  const std::string data = pattern(3000, 3);
  Bytes wire(snappy_framing::kStreamIdentifier.begin(), snappy_framing::kStreamIdentifier.end());
  snappy_framing::AppendDataChunk(
      std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), wire);
  const std::string frames(wire.begin(), wire.end());

  // Half of the chunk arrives; the read waits for the rest until its limit cancels it.
  const std::size_t half = frames.size() / 2;
  EXPECT_FALSE(sendAll(tcp.accepted, frames.substr(0, half)).get());
  auto timed = runTask([&]() -> asio::awaitable<Result<IoResult>> {
    char byte;
    co_return co_await WithTimeout(conn->Read(asio::buffer(&byte, 1)), 100ms);
  });
  ASSERT_FALSE(timed.ok());
  EXPECT_TRUE(timed.error().Is(errc::timeout));

  EXPECT_FALSE(sendAll(tcp.accepted, frames.substr(half)).get());
  EXPECT_EQ(receive(conn, data.size()).get(), data);
}

TEST(RelayTcpTest, CryptAndCompressTogetherGiveTlsOnly) {
  auto pem = testserver::makeSelfSignedCertificate({});
  ASSERT_TRUE(pem.ok());
  auto serverContext = testserver::makeTlsServerContext(*pem);
  ASSERT_TRUE(serverContext.ok());

  auto tunnel = connectLoopback();
  auto target = connectLoopback();
  RelayPools pools(1);
  auto relay = startTask([&]() -> asio::awaitable<void> {
    co_await CopyWaitGroup(tunnel.dialled, target.dialled, true, true, pools);
  });
  auto server = TlsStream::Server(tunnel.accepted, serverContext.value());
  const Error handshake =
      runTask([&]() -> asio::awaitable<Error> { co_return co_await server->Handshake(); });
  ASSERT_FALSE(handshake) << handshake.message();

  // Plain bytes inside TLS, with no Snappy framing in either direction.
  EXPECT_FALSE(sendAll(server, "hello").get());
  EXPECT_EQ(receive(target.accepted, 5).get(), "hello");
  EXPECT_FALSE(sendAll(target.accepted, "world").get());
  EXPECT_EQ(receive(server, 5).get(), "world");

  server->Close();
  ASSERT_EQ(relay.wait_for(20s), std::future_status::ready);
  const Error ended = readEnd(*target.accepted);
  EXPECT_TRUE(ended.IsEof()) << ended.message();
}

}  // namespace
}  // namespace vex

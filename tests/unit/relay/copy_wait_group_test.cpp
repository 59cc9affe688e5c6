// Relays over in-memory pipes: both directions flow, the first end closes both connections
// (after the other direction has delivered what a closed tunnel still held), a failed wrap
// still closes both, and the pools make relays wait rather than drop them.
#include "relay/copy_wait_group.hpp"
#include "relay/snappy_conn.hpp"

#include "common/async/timeout.hpp"
#include "common/buffer_pool.hpp"
#include "support/eventually.hpp"
#include "support/pipe_stream.hpp"
#include "support/run_task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vex {
namespace {

using namespace std::chrono_literals;
using test::PipeStream;
using test::runTask;
using test::startTask;

struct PipePair {
  explicit PipePair(bool waitsReadable = false) {
    std::tie(near, far) = PipeStream::Pair(engine().executor(), waitsReadable);
  }
  std::shared_ptr<PipeStream> near;  // handed to the relay
  std::shared_ptr<PipeStream> far;   // the test's end
};

// One relay between a tunnel pipe and a target pipe, running on its own task.
struct Relay {
  explicit Relay(RelayPools& pools, bool compress = false, bool crypt = false,
                 bool waitsReadable = false)
      : tunnel(waitsReadable),
        target(waitsReadable),
        done(startTask([&pools, this, crypt, compress]() -> asio::awaitable<void> {
          co_await CopyWaitGroup(tunnel.near, target.near, crypt, compress, pools);
        })) {}
  PipePair tunnel;
  PipePair target;
  std::future<void> done;
};

std::string readSome(Stream& stream, std::size_t n) {
  return runTask([&]() -> asio::awaitable<std::string> {
    std::string out(n, '\0');
    auto [got, err] = co_await ReadFull(stream, asio::buffer(out));
    EXPECT_FALSE(err) << err.message();
    out.resize(got);
    co_return out;
  });
}

Error write(Stream& stream, std::string_view text) {
  return runTask(
      [&]() -> asio::awaitable<Error> { co_return co_await stream.Write(asio::buffer(text)); });
}

Error readEnd(Stream& stream) {
  return runTask([&]() -> asio::awaitable<Error> {
    char byte;
    auto [n, err] = co_await stream.Read(asio::buffer(&byte, 1));
    co_return err;
  });
}

bool ends(std::future<void>& done) {
  return done.wait_for(20s) == std::future_status::ready;
}

// Each case runs with sources that read into a small buffer while they wait (TLS, Snappy),
// and with sources that wait for readability first (TCP, multiplexer streams).
class CopyWaitGroupTest : public testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(Sources, CopyWaitGroupTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "WaitingForReadability" : "ReadingWhileIdle";
                         });

TEST_P(CopyWaitGroupTest, CopiesBothWaysAndTheTargetEndingClosesTheTunnel) {
  RelayPools pools(4);
  Relay relay(pools, false, false, GetParam());
  ASSERT_FALSE(write(*relay.tunnel.far, "ping"));
  EXPECT_EQ(readSome(*relay.target.far, 4), "ping");
  ASSERT_FALSE(write(*relay.target.far, "pong"));
  EXPECT_EQ(readSome(*relay.tunnel.far, 4), "pong");

  // The tunnel side still has data on its way when the target goes.
  ASSERT_FALSE(write(*relay.tunnel.far, std::string(1 << 20, 'd')));
  relay.target.far->Close();
  ASSERT_TRUE(ends(relay.done));
  EXPECT_TRUE(readEnd(*relay.tunnel.far).IsEof());
  EXPECT_TRUE(write(*relay.tunnel.far, "late").Is(errc::closed));
  EXPECT_EQ(pools.relay.Available(), 4u);
  EXPECT_EQ(pools.copy.Available(), 8u);
}

TEST_P(CopyWaitGroupTest, TheTunnelEndingClosesTheTarget) {
  RelayPools pools(1);
  Relay relay(pools, false, false, GetParam());
  relay.tunnel.far->CloseWrite();
  ASSERT_TRUE(ends(relay.done));
  EXPECT_TRUE(readEnd(*relay.target.far).IsEof());
}

// A tunnel whose peer has closed it refuses writes at once, yet still holds what the peer
// sent before closing: a target that keeps talking must not make the relay throw that away.
TEST_P(CopyWaitGroupTest, APeerCloseWhileTheTargetTalksStillDeliversWhatCameBeforeIt) {
  RelayPools pools(1);
  Relay relay(pools, false, false, GetParam());
  std::atomic<bool> stop{false};
  std::thread talker([&] {
    while (!stop.load() && !write(*relay.target.far, "chatter")) {
    }
  });
  const std::string sent(1 << 20, 's');
  ASSERT_FALSE(write(*relay.tunnel.far, sent));
  relay.tunnel.far->Close();
  EXPECT_EQ(readSome(*relay.target.far, sent.size()), sent);
  EXPECT_TRUE(readEnd(*relay.target.far).IsEof());
  stop.store(true);
  talker.join();
  ASSERT_TRUE(ends(relay.done));
}

TEST_P(CopyWaitGroupTest, CompressedTunnelCarriesSnappyFrames) {
  RelayPools pools(1);
  Relay relay(pools, /*compress=*/true, /*crypt=*/false, GetParam());
  auto peer = SnappyConn::New(relay.tunnel.far);
  const std::string text(5000, 'z');
  ASSERT_FALSE(write(*peer, text));
  EXPECT_EQ(readSome(*relay.target.far, text.size()), text);
  ASSERT_FALSE(write(*relay.target.far, "answer"));
  EXPECT_EQ(readSome(*peer, 6), "answer");
  peer->Close();
  ASSERT_TRUE(ends(relay.done));
}

TEST_P(CopyWaitGroupTest, AFailedTlsHandshakeClosesBothEnds) {
  RelayPools pools(1);
  Relay relay(pools, /*compress=*/true, /*crypt=*/true, GetParam());
  relay.tunnel.far->Close();  // no TLS server answers
  ASSERT_TRUE(ends(relay.done));
  EXPECT_TRUE(readEnd(*relay.target.far).IsEof());
  EXPECT_EQ(pools.relay.Available(), 1u);
}

TEST_P(CopyWaitGroupTest, CancellingTheCallerClosesBothEnds) {
  RelayPools pools(1);
  PipePair tunnel(GetParam()), target(GetParam());
  const Error timedOut = runTask([&]() -> asio::awaitable<Error> {
    co_return co_await WithTimeout(CopyWaitGroup(tunnel.near, target.near, false, false, pools),
                                   50ms);
  });
  EXPECT_TRUE(timedOut.Is(errc::timeout));
  EXPECT_TRUE(readEnd(*tunnel.far).IsEof());
  EXPECT_TRUE(readEnd(*target.far).IsEof());
  EXPECT_EQ(pools.relay.Available(), 1u);
  // The copies end on their own tasks after the caller has returned; the pools must outlive
  // them.
  for (int i = 0; i < 2000 && pools.copy.Available() != 2; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(pools.copy.Available(), 2u);
}

TEST_P(CopyWaitGroupTest, AFullPoolMakesTheNextRelayWaitAndThenServesIt) {
  RelayPools pools(1);
  Relay first(pools, false, false, GetParam());
  ASSERT_FALSE(write(*first.tunnel.far, "1"));
  EXPECT_EQ(readSome(*first.target.far, 1), "1");  // the first relay holds the one worker

  Relay second(pools, false, false, GetParam());
  ASSERT_FALSE(write(*second.tunnel.far, "2"));
  auto arrived = startTask([&]() -> asio::awaitable<std::string> {
    std::string byte(1, '\0');
    co_await ReadFull(*second.target.far, asio::buffer(byte));
    co_return byte;
  });
  // Give the second relay every chance to run; it must still be waiting for a worker.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(arrived.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(pools.relay.Available(), 0u);

  first.target.far->Close();
  ASSERT_TRUE(ends(first.done));
  EXPECT_EQ(arrived.get(), "2");
  second.target.far->Close();
  ASSERT_TRUE(ends(second.done));
}

TEST_P(CopyWaitGroupTest, ManyRelaysThroughASmallPoolAllComplete) {
  RelayPools pools(3);
  constexpr int kRelays = 40;
  std::vector<std::unique_ptr<Relay>> relays;
  for (int i = 0; i < kRelays; ++i) {
    relays.push_back(std::make_unique<Relay>(pools, false, false, GetParam()));
    ASSERT_FALSE(write(*relays.back()->tunnel.far, "relay " + std::to_string(i)));
    relays.back()->tunnel.far->CloseWrite();
  }
  for (int i = 0; i < kRelays; ++i) {
    const std::string expected = "relay " + std::to_string(i);
    EXPECT_EQ(readSome(*relays[i]->target.far, expected.size()), expected);
    ASSERT_TRUE(ends(relays[i]->done));
  }
  EXPECT_EQ(pools.relay.Available(), 3u);
  EXPECT_EQ(pools.copy.Available(), 6u);
}

// Sources that wait for readability hold a pooled buffer only while data streams: once a
// burst has been relayed both ways and the relay is quiet, every buffer is back in the pool.
TEST(CopyWaitGroupQuietTest, AQuietRelayHoldsNoPooledBuffer) {
  { PooledBuffer warm(copyBufferPool()); }  // the pool keeps at least one idle buffer
  const std::size_t idleBefore = copyBufferPool().idleCount();
  RelayPools pools(1);
  Relay relay(pools, false, false, /*waitsReadable=*/true);
  const std::string burst(100000, 'b');
  ASSERT_FALSE(write(*relay.tunnel.far, burst));
  EXPECT_EQ(readSome(*relay.target.far, burst.size()), burst);
  ASSERT_FALSE(write(*relay.target.far, burst));
  EXPECT_EQ(readSome(*relay.tunnel.far, burst.size()), burst);
  EXPECT_TRUE(test::eventually([&] { return copyBufferPool().idleCount() >= idleBefore; }));
  relay.target.far->Close();
  ASSERT_TRUE(ends(relay.done));
}

}  // namespace
}  // namespace vex

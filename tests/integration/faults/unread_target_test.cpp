// A target that accepts and does not read: the stream windows hold the data back, so the
// outside party's writes stall after what the windows and the socket buffers on the way
// hold, and the process's memory does not grow with what is offered. Once the target reads,
// every byte arrives, in order.
#include "integration/e2e/session.hpp"
#include "integration/faults/fault_support.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <fstream>
#include <future>

namespace vex::faults {
namespace {

// The largest automatic size of TCP buffers on this machine (the third field of the sysctl).
std::uint64_t tcpBufferMax(const char* sysctl) {
  std::ifstream file(sysctl);
  std::uint64_t low = 0, initial = 0, high = 0;
  file >> low >> initial >> high;
  return high;
}

// Polls `counter` until it has not moved for `quiet`; false when it kept moving until the
// limit. A stall cannot be shown by an event, only by the absence of progress for a while.
bool stallsAt(const std::atomic<std::uint64_t>& counter, std::chrono::milliseconds quiet,
              std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  std::uint64_t seen = counter.load();
  auto since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
    const std::uint64_t now = counter.load();
    if (now != seen) {
      seen = now;
      since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - since >= quiet) {
      return true;
    }
  }
  return false;
}

TEST(UnreadTargetTest, TheWindowHoldsTheSenderBackAndEveryByteArrivesOnceRead) {
  constexpr std::uint64_t kOffered = 128ull << 20;
  constexpr std::size_t kPiece = 64 * 1024;
  constexpr int kSmallBuffer = 64 * 1024;  // the test's own sockets keep little
  constexpr std::uint32_t kSeed = 11;

  Fd target = listenLoopback(kSmallBuffer);
  testserver::ServerOptions options;
  options.publicPorts = {{.connType = "tcp", .target = std::to_string(portOf(target))}};
  e2e::Session session(options);
  ASSERT_TRUE(session.waitConnected()) << session.log().dump();
  const auto publicPort = static_cast<std::uint16_t>(session.server().publicAddrs().at(0).port);

  const std::size_t residentBefore = residentBytes();
  Fd outside = dialLoopback(publicPort, kSmallBuffer);
  ASSERT_TRUE(outside);
  std::atomic<std::uint64_t> accepted{0};
  auto writer = std::async(std::launch::async, [&] {
    for (std::uint64_t at = 0; at < kOffered; at += kPiece) {
      const Bytes piece = patternBytes(at, kPiece, kSeed);
      if (!sendAll(outside, piece.data(), piece.size(), 30s, &accepted)) return false;
    }
    ::shutdown(outside.get(), SHUT_WR);
    return true;
  });
  Fd reached = acceptOne(target);
  ASSERT_TRUE(reached) << session.log().dump();

  ASSERT_TRUE(stallsAt(accepted, 300ms, 20s)) << "still flowing at " << accepted.load();
  const std::uint64_t stalledAt = accepted.load();
  const std::size_t residentStalled = residentBytes();
  // On the way: the outside party's and the target's small buffers, the server's socket
  // from the public port and the client's socket to the target (both may grow to the
  // system's limits), and the two windows with the relays' copy buffers.
  const std::uint64_t onTheWay = tcpBufferMax("/proc/sys/net/ipv4/tcp_rmem") +
                                 tcpBufferMax("/proc/sys/net/ipv4/tcp_wmem") + (16ull << 20);
  EXPECT_LT(stalledAt, kOffered);
  EXPECT_LT(stalledAt, onTheWay);
  // What the process itself holds stays within the windows, whatever is offered.
  EXPECT_LT(residentStalled, residentBefore + (32u << 20))
      << "before " << residentBefore << " stalled " << residentStalled;
  std::printf("stalled after %llu of %llu bytes; resident %zu -> %zu\n",
              static_cast<unsigned long long>(stalledAt), static_cast<unsigned long long>(kOffered),
              residentBefore, residentStalled);

  // The target reads now: everything arrives, in order, then the end.
  std::uint64_t received = 0;
  std::uint64_t firstWrong = kOffered;
  End end = End::timeout;
  for (;;) {
    const Bytes buffer = receiveSome(reached, end);
    if (buffer.empty()) break;
    for (std::size_t i = 0; i < buffer.size() && firstWrong == kOffered; ++i) {
      if (buffer[i] != patternByte(received + i, kSeed)) firstWrong = received + i;
    }
    received += buffer.size();
  }
  EXPECT_TRUE(writer.get());
  EXPECT_EQ(received, kOffered);
  EXPECT_EQ(firstWrong, kOffered) << "first wrong byte at " << firstWrong;
  EXPECT_EQ(end, End::eof);
  EXPECT_TRUE(session.client().IsConnected());
}

}  // namespace
}  // namespace vex::faults

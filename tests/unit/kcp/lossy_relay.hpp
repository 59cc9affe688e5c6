// A UDP relay that drops a fixed pseudo-random share of the datagrams in each direction. Each
// direction runs on an io_context and thread of its own, so the relay never competes with the
// sessions under test for theirs, and moves datagrams in batches (recvmmsg and sendmmsg where
// the system has them), so that at benchmark rates it is not the bottleneck: busySeconds()
// tells how much of its time the busier direction spent moving datagrams rather than waiting.
#pragma once

#include "kcp/datagram_batch.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/detail/socket_types.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>
#include <span>
#include <thread>
#include <vector>

namespace vex::kcp::test {

// Kernel buffers of 4 MiB each way: room for a full 1024-segment KCP window several times
// over, so that a socket whose reader is slow (a sanitizer build on a busy machine) overflows
// nothing and the only loss on a test's path is the relay's. Linux caps a plain request at
// net.core.rmem_max; where the process may, the forced request goes past that cap.
inline void giveRoom(asio::ip::udp::socket::native_handle_type socket) {
  const int room = 4 << 20;
  const auto* value = reinterpret_cast<const char*>(&room);
  (void)::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, value, sizeof room);
  (void)::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, value, sizeof room);
#ifdef SO_RCVBUFFORCE
  (void)::setsockopt(socket, SOL_SOCKET, SO_RCVBUFFORCE, value, sizeof room);
#endif
}

class LossyRelay {
 public:
  using udp = asio::ip::udp;

  // Binds the two loopback sockets; nothing moves before start().
  explicit LossyRelay(int lossPercent)
      : front_(outbound_.context, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
        back_(inbound_.context, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
        loss_(lossPercent) {
    // Large buffers, so that the relay itself loses nothing beyond its chosen share.
    for (auto* s : {&front_, &back_}) {
      giveRoom(s->native_handle());
      error_code ignored;
      s->non_blocking(true, ignored);
    }
  }
  LossyRelay(const LossyRelay&) = delete;
  LossyRelay& operator=(const LossyRelay&) = delete;
  ~LossyRelay() { stop(); }

  // Clients talk to front(); datagrams that reach it before start() wait in its socket.
  udp::endpoint front() const { return front_.local_endpoint(); }

  // Forwards what reaches front() to `upstream`, and what comes back to the last client.
  void start(udp::endpoint upstream) {
    upstream_ = upstream;
    for (auto* d : {&outbound_, &inbound_}) {
      asio::co_spawn(d->context, forward(*d), asio::detached);
      d->thread = std::thread([d] { d->context.run(); });
    }
  }

  // Stops both directions and waits for their threads; the sockets close with the relay.
  // Idempotent.
  void stop() {
    for (auto* d : {&outbound_, &inbound_}) {
      d->context.stop();
      if (d->thread.joinable()) d->thread.join();
    }
  }

  std::uint64_t dropped() const { return outbound_.dropped + inbound_.dropped; }
  std::uint64_t passed() const { return outbound_.passed + inbound_.passed; }
  double busySeconds() const {
    return static_cast<double>(std::max(outbound_.busyNs.load(), inbound_.busyNs.load())) / 1e9;
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kBatch = 64;
  static constexpr std::size_t kSlot = 2048;  // larger than any datagram KCP sends

  // One direction: its thread receives on one socket, which belongs to its io_context, and
  // sends through the other direction's socket with plain non-blocking calls only.
  struct Direction {
    Direction(bool out, std::uint32_t seed) : outbound(out), rng(seed) {}
    const bool outbound;
    asio::io_context context;
    std::thread thread;
    std::minstd_rand rng;
    std::atomic<std::uint64_t> dropped{0};
    std::atomic<std::uint64_t> passed{0};
    std::atomic<std::uint64_t> busyNs{0};
  };

  static bool wouldBlock(const error_code& ec) {
    return ec == asio::error::would_block || ec == asio::error::try_again ||
           ec == asio::error::interrupted || ec == asio::error::no_buffer_space;
  }

  // Sends the packed datagrams, retrying shortly when the socket is full (it belongs to the
  // other direction, whose io_context alone may wait on it).
  static asio::awaitable<void> sendAll(udp::socket& to, const udp::endpoint& target,
                                       std::span<const std::uint8_t> bytes,
                                       std::span<const std::size_t> sizes) {
    std::size_t first = 0;
    std::size_t offset = 0;
    while (first < sizes.size()) {
      const BatchOutcome sent =
          sendDatagrams(to, target, bytes.subspan(offset), sizes.subspan(first));
      if (sent.error && wouldBlock(sent.error)) {
        asio::steady_timer pause(co_await asio::this_coro::executor,
                                 std::chrono::microseconds(100));
        co_await pause.async_wait(asio::use_awaitable);
        continue;
      }
      // A refused datagram is lost like a dropped one.
      const std::size_t count = sent.error ? 1 : sent.count;
      for (std::size_t i = 0; i < count; ++i) offset += sizes[first + i];
      first += count;
    }
  }

  asio::awaitable<void> forward(Direction& d) {
    const bool outbound = d.outbound;
    udp::socket& from = outbound ? front_ : back_;
    udp::socket& to = outbound ? back_ : front_;
    std::vector<std::uint8_t> storage(kBatch * kSlot);
    std::array<ReceivedDatagram, kBatch> received{};
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> sizes;
    for (;;) {
      auto [ec] =
          co_await from.async_wait(udp::socket::wait_read, asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      const auto began = Clock::now();
      for (;;) {
        const BatchOutcome batch = receiveDatagrams(from, storage, kSlot, received);
        if (batch.error == asio::error::connection_refused ||
            batch.error == asio::error::connection_reset) {
          continue;  // a port unreachable report from an earlier send
        }
        if (batch.error && wouldBlock(batch.error)) break;
        if (batch.error) co_return;
        bytes.clear();
        sizes.clear();
        for (std::size_t i = 0; i < batch.count; ++i) {
          if (received[i].truncated) continue;
          if (static_cast<int>(d.rng() % 100) < loss_) {
            ++d.dropped;
            continue;
          }
          const std::uint8_t* p = storage.data() + i * kSlot;
          bytes.insert(bytes.end(), p, p + received[i].size);
          sizes.push_back(received[i].size);
        }
        udp::endpoint target = upstream_;
        {
          std::lock_guard lock(clientMu_);
          if (outbound && batch.count > 0) client_ = received[batch.count - 1].from;
          if (!outbound) target = client_;
        }
        if (target == udp::endpoint{}) sizes.clear();
        d.passed += sizes.size();
        co_await sendAll(to, target, bytes, sizes);
        if (batch.count < kBatch) break;
      }
      d.busyNs += static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - began).count());
    }
  }

  Direction outbound_{true, 20240611};
  Direction inbound_{false, 20240612};
  udp::socket front_;
  udp::socket back_;
  udp::endpoint upstream_;
  std::mutex clientMu_;
  udp::endpoint client_;  // the last sender to front_
  int loss_;
};

}  // namespace vex::kcp::test

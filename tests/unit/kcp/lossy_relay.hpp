// A UDP relay that drops a fixed pseudo-random share of the datagrams in each direction. It
// runs on an io_context and thread of its own, so it never competes with the sessions under
// test for theirs, and moves datagrams in batches (recvmmsg and sendmmsg where the system has
// them), so that at benchmark rates it is not the bottleneck: busySeconds() tells how much of
// its time it spent moving datagrams rather than waiting for them.
#pragma once

#include "kcp/datagram_batch.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <span>
#include <thread>
#include <vector>

namespace vex::kcp::test {

class LossyRelay {
 public:
  using udp = asio::ip::udp;

  // Binds the two loopback sockets; nothing moves before start().
  explicit LossyRelay(int lossPercent)
      : front_(context_, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
        back_(context_, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
        loss_(lossPercent) {
    // Large buffers, so that the relay itself loses nothing beyond its chosen share.
    for (auto* s : {&front_, &back_}) {
      error_code ignored;
      s->set_option(asio::socket_base::receive_buffer_size(4 << 20), ignored);
      s->set_option(asio::socket_base::send_buffer_size(4 << 20), ignored);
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
    asio::co_spawn(context_, forward(true), asio::detached);
    asio::co_spawn(context_, forward(false), asio::detached);
    thread_ = std::thread([this] { context_.run(); });
  }

  // Closes the sockets and waits for the relay's thread. Idempotent.
  void stop() {
    if (!thread_.joinable()) return;
    asio::post(context_, [this] {
      error_code ignored;
      front_.close(ignored);
      back_.close(ignored);
    });
    thread_.join();
  }

  std::uint64_t dropped() const { return dropped_.load(); }
  std::uint64_t passed() const { return passed_.load(); }
  double busySeconds() const { return static_cast<double>(busyNs_.load()) / 1e9; }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kBatch = 64;
  static constexpr std::size_t kSlot = 2048;  // larger than any datagram KCP sends

  static bool wouldBlock(const error_code& ec) {
    return ec == asio::error::would_block || ec == asio::error::try_again ||
           ec == asio::error::interrupted || ec == asio::error::no_buffer_space;
  }

  // Sends the packed datagrams, waiting for room when the socket is full; false once the
  // socket is closed.
  static asio::awaitable<bool> sendAll(udp::socket& to, const udp::endpoint& target,
                                       std::span<const std::uint8_t> bytes,
                                       std::span<const std::size_t> sizes) {
    std::size_t first = 0;
    std::size_t offset = 0;
    while (first < sizes.size()) {
      const BatchOutcome sent =
          sendDatagrams(to, target, bytes.subspan(offset), sizes.subspan(first));
      if (sent.error && wouldBlock(sent.error)) {
        auto [ec] =
            co_await to.async_wait(udp::socket::wait_write, asio::as_tuple(asio::use_awaitable));
        if (ec) co_return false;
        continue;
      }
      // A refused datagram is lost like a dropped one.
      const std::size_t count = sent.error ? 1 : sent.count;
      for (std::size_t i = 0; i < count; ++i) offset += sizes[first + i];
      first += count;
    }
    co_return true;
  }

  asio::awaitable<void> forward(bool outbound) {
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
          if (outbound) client_ = received[i].from;
          if (static_cast<int>(rng_() % 100) < loss_) {
            ++dropped_;
            continue;
          }
          const std::uint8_t* p = storage.data() + i * kSlot;
          bytes.insert(bytes.end(), p, p + received[i].size);
          sizes.push_back(received[i].size);
        }
        const udp::endpoint target = outbound ? upstream_ : client_;
        if (!outbound && client_ == udp::endpoint{}) sizes.clear();
        passed_ += sizes.size();
        if (!co_await sendAll(to, target, bytes, sizes)) co_return;
        if (batch.count < kBatch) break;
      }
      busyNs_ += static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - began).count());
    }
  }

  asio::io_context context_;
  udp::socket front_;
  udp::socket back_;
  udp::endpoint upstream_;
  udp::endpoint client_;
  int loss_;
  std::minstd_rand rng_{20240611};
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<std::uint64_t> passed_{0};
  std::atomic<std::uint64_t> busyNs_{0};
  std::thread thread_;
};

}  // namespace vex::kcp::test

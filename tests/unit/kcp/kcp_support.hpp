// Helpers of the KCP tests: bound loopback sockets, an echo server for a session, and a
// UDP relay that drops a fixed pseudo-random share of the datagrams passing through.
#pragma once

#include "common/engine.hpp"
#include "kcp/listener.hpp"
#include "kcp/tuning.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <memory>
#include <random>
#include <vector>

namespace vex::kcp::test {

using udp = asio::ip::udp;

inline udp::socket boundSocket() {
  udp::socket s(engine().executor(), udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return s;
}

// Echoes everything a session sends until it fails.
inline asio::awaitable<void> echo(UdpSessionPtr session) {
  std::vector<std::uint8_t> buf(64 * 1024);
  for (;;) {
    auto [n, err] = co_await session->Read(asio::buffer(buf));
    if (err) break;
    if (co_await session->Write(asio::buffer(buf.data(), n))) break;
  }
}

// Clients talk to front(); the relay forwards to `upstream` and back to the last client,
// dropping `lossPercent` of the datagrams in each direction by a seeded generator.
class LossyRelay : public std::enable_shared_from_this<LossyRelay> {
 public:
  LossyRelay(udp::endpoint upstream, int lossPercent)
      : strand_(asio::make_strand(engine().context())),
        front_(strand_, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
        back_(strand_, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
        upstream_(upstream),
        loss_(lossPercent) {
    // Large buffers, so that the relay itself loses nothing beyond its chosen share.
    for (auto* s : {&front_, &back_}) {
      error_code ignored;
      s->set_option(asio::socket_base::receive_buffer_size(4 << 20), ignored);
      s->set_option(asio::socket_base::send_buffer_size(4 << 20), ignored);
    }
  }

  void start() {
    asio::co_spawn(strand_, forward(shared_from_this(), true), asio::detached);
    asio::co_spawn(strand_, forward(shared_from_this(), false), asio::detached);
  }
  void stop() {
    asio::post(strand_, [self = shared_from_this()] {
      error_code ignored;
      self->front_.close(ignored);
      self->back_.close(ignored);
    });
  }
  udp::endpoint front() const { return front_.local_endpoint(); }
  std::uint64_t dropped() const { return dropped_.load(); }
  std::uint64_t passed() const { return passed_.load(); }

 private:
  static asio::awaitable<void> forward(std::shared_ptr<LossyRelay> self, bool outbound) {
    std::vector<std::uint8_t> buf(65536);
    udp::socket& from = outbound ? self->front_ : self->back_;
    udp::socket& to = outbound ? self->back_ : self->front_;
    for (;;) {
      udp::endpoint sender;
      auto [ec, n] = co_await from.async_receive_from(asio::buffer(buf), sender,
                                                      asio::as_tuple(asio::use_awaitable));
      if (ec == asio::error::operation_aborted || !from.is_open()) co_return;
      if (ec) continue;
      if (outbound) self->client_ = sender;
      if (static_cast<int>(self->rng_() % 100) < self->loss_) {
        ++self->dropped_;
        continue;
      }
      ++self->passed_;
      const udp::endpoint target = outbound ? self->upstream_ : self->client_;
      co_await to.async_send_to(asio::buffer(buf.data(), n), target,
                                asio::as_tuple(asio::use_awaitable));
    }
  }

  asio::strand<asio::io_context::executor_type> strand_;
  udp::socket front_;
  udp::socket back_;
  udp::endpoint upstream_;
  udp::endpoint client_;
  int loss_;
  std::minstd_rand rng_{20240611};
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<std::uint64_t> passed_{0};
};

}  // namespace vex::kcp::test

// The relay job: the link's wrapping, the pools' permits, then the two-way relay.
#include "relay/copy_wait_group.hpp"

#include "relay/duplex_relay.hpp"
#include "relay/get_conn.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vex {
namespace {

constexpr auto kAsValues = asio::as_tuple(asio::use_awaitable);

}  // namespace

RelayPools& relayPools() {
  static auto* pools = new RelayPools();
  return *pools;
}

asio::awaitable<void> CopyWaitGroup(StreamPtr stream, StreamPtr target, bool crypt, bool compress,
                                    RelayPools& pools, std::shared_ptr<StreamCounters> counters) {
  auto wrapped = co_await GetConn(stream, crypt, compress);
  if (!wrapped) {
    stream->Close();
    target->Close();
    co_return;
  }
  StreamPtr tunnel = std::move(wrapped.value());

  auto [acquireErr] = co_await pools.relay.async_acquire(kAsValues);
  if (acquireErr) {
    tunnel->Close();
    target->Close();
    co_return;
  }
  // One copy worker per direction; only a pool being torn down refuses one, and the relay
  // then ends as if its copies had failed.
  int directions = 0;
  for (; directions < 2; ++directions) {
    auto [copyErr] = co_await pools.copy.async_acquire(kAsValues);
    if (copyErr) break;
  }
  if (directions < 2) {
    for (int i = 0; i < directions; ++i) pools.copy.Release();
    tunnel->Close();
    target->Close();
    pools.relay.Release();
    co_return;
  }
  DuplexRelayOptions options;
  if (counters) {
    options.aToB = &counters->in;
    options.bToA = &counters->out;
  }
  options.counters = std::move(counters);
  options.permits = &pools.copy;
  const auto executor = co_await asio::this_coro::executor;
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [&](auto done) {
        StartDuplexRelay(executor, tunnel, target, std::move(options), std::move(done));
      },
      asio::use_awaitable);
  pools.relay.Release();
}

}  // namespace vex

// The relay job and its two copy jobs.
#include "relay/copy_wait_group.hpp"

#include "common/async/one_shot_event.hpp"
#include "common/async/timeout.hpp"
#include "common/engine.hpp"
#include "relay/copy_buffer.hpp"
#include "relay/get_conn.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>

namespace vex {
namespace {

constexpr auto kAsValues = asio::as_tuple(asio::use_awaitable);

// How long a direction whose destination refused a write leaves the other direction to
// reach its own end before closing both.
constexpr std::chrono::seconds kDeliveryLimit{5};

// What the two copy jobs of one relay share: the count of directions still running and the
// signals that the first and the last one have ended.
struct RelayJob {
  std::atomic<int> running{2};
  OneShotEvent firstEnded;
  OneShotEvent done;

  void DirectionEnded() {
    firstEnded.Fire();
    if (running.fetch_sub(1) == 1) done.Fire();
  }
};

// Takes a copy worker (waiting for one when all are busy) and starts the copy from `src` to
// `dst` on it. The copy always ends with an error, so it always closes both connections.
// `counters` (may be null) holds the stream's counters alive for as long as the copy runs;
// `counted` is the one of them this direction adds to.
asio::awaitable<void> submitCopy(RelayPools& pools, std::shared_ptr<RelayJob> job, StreamPtr src,
                                 StreamPtr dst, std::shared_ptr<StreamCounters> counters,
                                 std::atomic<std::uint64_t>* counted) {
  auto [acquireErr] = co_await pools.copy.async_acquire(kAsValues);
  if (acquireErr) {
    // Only a pool being torn down refuses; the direction ends as if its copy had failed.
    src->Close();
    dst->Close();
    job->DirectionEnded();
    co_return;
  }
  auto copy = [&pools, job, src, dst, counters, counted]() -> asio::awaitable<void> {
    const CopyEnd end = co_await CopyBuffer(*dst, *src, counted);
    if (end.writeFailed) {
      // The destination takes no more, yet it may still hold bytes for the other direction:
      // a tunnel stream its peer has closed refuses writes at once but still gives what came
      // before the close. Closing both now would throw those away, so the other direction
      // gets a while to deliver them and reach its own end first.
      co_await WithTimeout(job->firstEnded.async_wait(asio::use_awaitable), kDeliveryLimit);
    }
    src->Close();
    dst->Close();
    pools.copy.Release();
    job->DirectionEnded();
  };
  spawn(std::move(copy));
}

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
  auto job = std::make_shared<RelayJob>();
  co_await submitCopy(pools, job, target, tunnel, counters, counters ? &counters->out : nullptr);
  co_await submitCopy(pools, job, tunnel, target, counters, counters ? &counters->in : nullptr);
  auto [waitErr] = co_await job->done.async_wait(kAsValues);
  if (waitErr) {
    // The caller was cancelled: closing both ends makes the copies finish on their own.
    tunnel->Close();
    target->Close();
  }
  pools.relay.Release();
}

}  // namespace vex

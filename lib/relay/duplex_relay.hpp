// Both directions of one relay in one small object: no task, no coroutine frame and no
// buffer of its own while the relay is idle.
#pragma once

#include "common/async/semaphore.hpp"
#include "conn/stream.hpp"
#include "relay/copy_buffer.hpp"
#include "relay/traffic.hpp"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <chrono>
#include <memory>

namespace vex {

// Copies `a` to `b` and `b` to `a` until both directions have ended, each read written to the
// other side as one write. A direction whose source can wait for readability waits without a
// buffer, then reads without waiting (ReadNow) into a pooled 32768-byte buffer for as long as
// data is there, and gives the buffer back once a read finds nothing; one whose source cannot
// reads into a small buffer of kIdleReadSize bytes while it waits and takes the pooled buffer
// while reads come in at least that large. A direction ends with its first error, an ordinary
// end of the source included (bytes that came with a read error are written first), or a write
// that takes fewer bytes than offered; it then closes both streams, so the other direction ends
// too: there is no half-close. A direction whose destination refused a write first gives the
// other direction `deliveryLimit` to reach its own end: the destination may still hold bytes
// for the other way (a tunnel stream whose peer has closed refuses writes at once but still
// gives what came before the close).
//
// Each direction gives back one permit of `permits` when it ends; `done` completes once both
// have, on its own executor. Cancelling `done` closes both streams and cuts a grace period
// short, which ends the relay. Bytes from `a` to `b` are added to `aToB`, the others to
// `bToA` (both may be null; `counters` holds them until the relay ends). Every step runs on
// `executor`, which must run one handler at a time (every engine context does: it is one
// thread's).
struct DuplexRelayOptions {
  std::atomic<std::uint64_t>* aToB = nullptr;
  std::atomic<std::uint64_t>* bToA = nullptr;
  std::shared_ptr<StreamCounters> counters;  // holds aToB and bToA alive
  AsyncSemaphore* permits = nullptr;
  std::chrono::steady_clock::duration deliveryLimit = std::chrono::seconds(5);
};
void StartDuplexRelay(asio::any_io_executor executor, StreamPtr a, StreamPtr b,
                      DuplexRelayOptions options, asio::any_completion_handler<void()> done);

}  // namespace vex

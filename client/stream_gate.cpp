// Admission, dial slots and the release of memory after bursts.
#include "client/stream_gate.hpp"

#include "client/idle_memory.hpp"
#include "client/target_dial.hpp"
#include "common/engine.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <memory>
#include <utility>

namespace vex {
namespace {

// Gives a dial slot back however the dial ends.
class DialSlot {
 public:
  explicit DialSlot(AsyncSemaphore& slots) : slots_(slots) {}
  ~DialSlot() { slots_.Release(); }
  DialSlot(const DialSlot&) = delete;
  DialSlot& operator=(const DialSlot&) = delete;

 private:
  AsyncSemaphore& slots_;
};

// Gives idle memory back once `delay` has passed. The trim is work, not a wait: it takes a
// few milliseconds per 50 MiB returned, and runs only after a burst or a session.
void releaseIdleMemoryAfter(std::chrono::steady_clock::duration delay) {
  auto timer = std::make_shared<asio::steady_timer>(engine().executor(), delay);
  timer->async_wait([timer](error_code) { releaseIdleMemory(); });
}

}  // namespace

StreamGate::Ticket::Ticket(Ticket&& other) noexcept
    : gate_(std::move(other.gate_)), pending_(std::exchange(other.pending_, false)) {}

StreamGate::Ticket::~Ticket() {
  if (!gate_) return;
  Started();
  gate_->leave();
}

void StreamGate::Ticket::Started() {
  if (!pending_) return;
  pending_ = false;
  gate_->leavePending();
}

std::shared_ptr<StreamGate> StreamGate::Make(StreamLimits limits, SessionLog log) {
  return std::make_shared<StreamGate>(Private{}, limits, std::move(log));
}

StreamGate::StreamGate(Private, StreamLimits limits, SessionLog log)
    : limits_(limits), log_(std::move(log)), dials_(limits.maxDials) {}

StreamGate::~StreamGate() {
  releaseIdleMemoryAfter(limits_.releaseDelay);
}

std::optional<StreamGate::Ticket> StreamGate::Admit() {
  std::size_t refused = 0;
  {
    std::lock_guard lock(mu_);
    if (pending_ >= limits_.maxPending) {
      if (refused_++ == 0) {
        log_.logWarn(
            "%d streams are waiting for their link or target, the most allowed; new "
            "streams are closed",
            limits_.maxPending);
      }
      return std::nullopt;
    }
    // A run of refusals lasts until the pending streams have fallen to half the limit, so
    // that a flood held at the limit, whose streams leave one by one, makes one run.
    if (pending_ <= limits_.maxPending / 2) refused = std::exchange(refused_, 0);
    ++pending_;
    ++alive_;
    peak_ = std::max(peak_, alive_);
  }
  if (refused > 0) {
    log_.logWarn("closed %d streams that came while %d were waiting", refused, limits_.maxPending);
  }
  return Ticket(shared_from_this());
}

asio::awaitable<Result<StreamPtr>> StreamGate::Dial(Ticket& ticket, std::string network,
                                                    std::string host,
                                                    std::chrono::nanoseconds limit) {
  auto [acquired] = co_await dials_.async_acquire(asio::as_tuple(asio::use_awaitable));
  if (acquired) {
    ticket.Started();
    co_return Error(acquired);
  }
  const DialSlot slot(dials_);
  auto target = co_await dialTarget(std::move(network), std::move(host), limit);
  ticket.Started();
  co_return target;
}

void StreamGate::leavePending() {
  std::lock_guard lock(mu_);
  --pending_;
}

void StreamGate::leave() {
  bool burstEnded = false;
  {
    std::lock_guard lock(mu_);
    --alive_;
    if (peak_ >= limits_.burstStreams && alive_ <= peak_ / 4) {
      burstEnded = true;
      peak_ = alive_;
    }
  }
  if (burstEnded) releaseIdleMemoryAfter(limits_.releaseDelay);
}

}  // namespace vex

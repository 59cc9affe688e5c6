// The gate every stream of a session passes: it bounds the streams that are not relaying
// yet and the target dials in progress, and gives freed memory back shortly after a burst
// of streams, or the session, is over. Shared by the session's tunnel and its peer-to-peer
// visitors; safe from any thread.
#pragma once

#include "client/logger.hpp"
#include "client/stream_limits.hpp"
#include "common/async/semaphore.hpp"
#include "common/result.hpp"
#include "conn/stream.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vex {

class StreamGate : public std::enable_shared_from_this<StreamGate> {
  struct Private {};

 public:
  // Held by one stream from its admission to its end; the stream counts as pending until
  // Started.
  class Ticket {
   public:
    Ticket(Ticket&& other) noexcept;
    Ticket& operator=(Ticket&&) = delete;
    ~Ticket();

    // The stream's relay begins: it no longer counts as pending. Idempotent.
    void Started();

   private:
    friend class StreamGate;
    explicit Ticket(std::shared_ptr<StreamGate> gate) : gate_(std::move(gate)) {}

    std::shared_ptr<StreamGate> gate_;
    bool pending_ = true;
  };

  static std::shared_ptr<StreamGate> Make(StreamLimits limits, SessionLog log);
  StreamGate(Private, StreamLimits limits, SessionLog log);
  // Every stream of the session is gone: what they held goes back to the system shortly.
  ~StreamGate();
  StreamGate(const StreamGate&) = delete;
  StreamGate& operator=(const StreamGate&) = delete;

  // A ticket for a new stream; none while maxPending streams are pending, and the stream is
  // then to be closed. A run of refusals is logged when it begins and, with its count, when
  // a stream is admitted again with at most half the limit pending.
  std::optional<Ticket> Admit();

  // Dials `host` over `network` (as dialTarget does) once one of the maxDials slots is free.
  // The ticket's stream stops counting as pending when the dial has ended.
  asio::awaitable<Result<StreamPtr>> Dial(Ticket& ticket, std::string network, std::string host,
                                          std::chrono::nanoseconds limit);

  const StreamLimits& limits() const noexcept { return limits_; }

 private:
  void leavePending();
  void leave();

  const StreamLimits limits_;
  const SessionLog log_;
  AsyncSemaphore dials_;

  std::mutex mu_;            // guards the counts below; never held across a wait
  std::size_t pending_ = 0;  // admitted, relay not begun
  std::size_t alive_ = 0;    // admitted, not ended
  std::size_t peak_ = 0;     // most alive since memory was last given back
  std::size_t refused_ = 0;  // closed unadmitted in the current run of refusals
};

using StreamGatePtr = std::shared_ptr<StreamGate>;

}  // namespace vex

// The session's write queue: frames wait in three chains by priority. Keep-alive frames go
// first; open-handshake frames go before data, window and close frames, except that after
// eight of them in a row one waiting lowest-level frame is let through. At most one pong
// waits: a newer one takes the place of the one waiting, so a peer that pings without
// reading what we write cannot make the queue grow.
#pragma once

#include "mux/buf_chain.hpp"
#include "mux/frame.hpp"
#include "mux/taker_wakeup.hpp"

#include <atomic>
#include <cstdint>

namespace vex::mux {

class priorityQueue {
 public:
  priorityQueue() = default;
  // Frames still queued go back to the pools.
  ~priorityQueue();
  priorityQueue(const priorityQueue&) = delete;
  priorityQueue& operator=(const priorityQueue&) = delete;

  // Files the frame by its flag and wakes the taker; returns the pong that `frame` replaced,
  // if any. From any thread.
  FramePtr Push(FramePtr frame);

  // The next frame by priority, or none.
  FramePtr TryPop();

  // The next frame, waiting while there is none; none once stopped. One taker at a time.
  asio::awaitable<FramePtr> Pop();

  void Stop();

 private:
  // The one pong waiting, owned by the queue while it is here.
  std::atomic<muxPackager*> pendingPong_{nullptr};
  bufChain<muxPackager> highestChain{4};
  bufChain<muxPackager> middleChain{32};
  bufChain<muxPackager> lowestChain{256};
  // Middle frames sent in a row; the taker's own, atomic only because Close may drain the
  // queue while the writer takes from it.
  std::atomic<std::uint8_t> starving{0};
  TakerWakeup wakeup_;
};

}  // namespace vex::mux

// The queue of streams that the peer opened, between the session's reader (which pushes)
// and its accept task (which takes).
#pragma once

#include "mux/buf_chain.hpp"
#include "mux/taker_wakeup.hpp"

#include <memory>

namespace vex::mux {

class conn;

class connQueue {
 public:
  connQueue() = default;
  ~connQueue();
  connQueue(const connQueue&) = delete;
  connQueue& operator=(const connQueue&) = delete;

  void Push(std::shared_ptr<conn> stream);
  std::shared_ptr<conn> TryPop();
  // The next stream, waiting while there is none; none once stopped. One taker at a time.
  asio::awaitable<std::shared_ptr<conn>> Pop();
  void Stop();

 private:
  // The chain holds pointers, so each stream's reference travels in a box of its own.
  using Box = std::shared_ptr<conn>;
  bufChain<Box> chain{32};
  TakerWakeup wakeup_;
};

}  // namespace vex::mux

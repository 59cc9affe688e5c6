// The session's write queue.
#include "mux/priority_queue.hpp"

namespace vex::mux {

priorityQueue::~priorityQueue() {
  while (TryPop()) {
  }
}

FramePtr priorityQueue::Push(FramePtr frame) {
  FramePtr displaced;
  switch (frame->flag) {
    case flagPong:
      // The swap is atomic, so with several pushers each replaced pong ends up with exactly one
      // owner.
      displaced.reset(pendingPong_.exchange(frame.release()));
      break;
    case flagPing:
      highestChain.pushHead(frame.release());
      break;
    case flagOpenOk:
    case flagOpenFail:
    case flagOpen:
      middleChain.pushHead(frame.release());
      break;
    default:
      lowestChain.pushHead(frame.release());
      break;
  }
  // Wakes only after the frame is filed, so that the taker's `TryPop` can find it.
  wakeup_.Wake();
  return displaced;
}

FramePtr priorityQueue::TryPop() {
  if (pendingPong_.load() != nullptr) {
    if (auto* frame = pendingPong_.exchange(nullptr)) return FramePtr(frame);
  }
  if (auto* frame = highestChain.popTail()) return FramePtr(frame);
  const std::uint8_t count = starving.load(std::memory_order_relaxed);
  // At 8 the middle chain is passed over. Sending a lowest frame then halves the count to 4, so
  // under steady load the next one follows after four middle frames, not eight.
  if (count < 8) {
    if (auto* frame = middleChain.popTail()) {
      starving.store(static_cast<std::uint8_t>(count + 1), std::memory_order_relaxed);
      return FramePtr(frame);
    }
  }
  if (auto* frame = lowestChain.popTail()) {
    if (count > 0) starving.store(static_cast<std::uint8_t>(count / 2), std::memory_order_relaxed);
    return FramePtr(frame);
  }
  // With no lowest frame to let through, a middle frame passed over above is taken after all, so
  // the limit never idles the writer.
  if (count > 0) {
    if (auto* frame = middleChain.popTail()) {
      starving.store(static_cast<std::uint8_t>(count + 1), std::memory_order_relaxed);
      return FramePtr(frame);
    }
  }
  return nullptr;
}

asio::awaitable<FramePtr> priorityQueue::Pop() {
  // The lambda keeps a bare `this`, so the queue must outlive the wait.
  return wakeup_.Take([this] { return TryPop(); });
}

void priorityQueue::Stop() {
  wakeup_.Stop();
}

}  // namespace vex::mux

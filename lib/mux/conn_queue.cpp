// The queue of streams that the peer opened.
#include "mux/conn_queue.hpp"

#include "mux/stream.hpp"

namespace vex::mux {

// Push boxes each stream reference on the heap and TryPop frees the box, so the destructor pops
// until the chain is empty to leak none.
connQueue::~connQueue() {
  while (TryPop()) {
  }
}

void connQueue::Push(std::shared_ptr<conn> stream) {
  chain.pushHead(new Box(std::move(stream)));
  // Woken after the push, so that the taker finds the stream.
  wakeup_.Wake();
}

std::shared_ptr<conn> connQueue::TryPop() {
  std::unique_ptr<Box> box(chain.popTail());
  if (!box) return nullptr;
  return std::move(*box);
}

asio::awaitable<std::shared_ptr<conn>> connQueue::Pop() {
  return wakeup_.Take([this] { return TryPop(); });
}

void connQueue::Stop() {
  wakeup_.Stop();
}

}  // namespace vex::mux

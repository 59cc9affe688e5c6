// The memory that a peer can make one session hold, counted against a fixed limit: the
// session's received pieces waiting for their readers and the frames waiting in its write
// queue. Other holders of the same session (streams waiting for their first record, pending
// dials) can count theirs on the same object.
//
// Any thread may charge and release; the counter is one atomic word.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>

namespace vex::mux {

// The heap memory that one allocation of `bytes` takes: glibc adds an 8-byte header, rounds
// to 16 bytes and hands out 32 at least.
constexpr std::size_t heapBlock(std::size_t bytes) noexcept {
  return std::max<std::size_t>(32, (bytes + 8 + 15) & ~std::size_t{15});
}

class MemoryBudget {
 public:
  explicit MemoryBudget(std::size_t limit) noexcept : limit_(limit) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Counts `bytes`; false, and nothing counted, when that would take the use over the limit.
  bool TryCharge(std::size_t bytes) noexcept {
    std::size_t used = used_.load(std::memory_order_relaxed);
    do {
      if (bytes > limit_ - used) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    notePeak(used + bytes);
    return true;
  }

  // Gives back bytes that a successful TryCharge counted.
  void Release(std::size_t bytes) noexcept { used_.fetch_sub(bytes, std::memory_order_relaxed); }

  std::size_t Limit() const noexcept { return limit_; }
  std::size_t Used() const noexcept { return used_.load(std::memory_order_relaxed); }
  // The highest use so far.
  std::size_t Peak() const noexcept { return peak_.load(std::memory_order_relaxed); }

 private:
  void notePeak(std::size_t used) noexcept {
    std::size_t peak = peak_.load(std::memory_order_relaxed);
    while (used > peak && !peak_.compare_exchange_weak(peak, used, std::memory_order_relaxed)) {
    }
  }

  const std::size_t limit_;
  // Relaxed order is enough: the counter orders nothing else, it only sums.
  std::atomic<std::size_t> used_{0};
  std::atomic<std::size_t> peak_{0};
};

}  // namespace vex::mux

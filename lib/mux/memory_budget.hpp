// The memory that a peer can make one session hold, counted against a fixed limit: the
// session's received pieces waiting for their readers and the frames waiting in its write
// queue. Other holders of the same session (streams waiting for their first record, pending
// dials) can count theirs on the same object.
//
// Any thread may charge and release; the counter is one atomic word.
#pragma once

#include <atomic>
#include <cstddef>

namespace vex::mux {

// What the allocator spends on one heap block beyond the bytes asked for (glibc's header and
// rounding, on average); footprints add it once per block.
inline constexpr std::size_t heapBlockOverhead = 16;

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

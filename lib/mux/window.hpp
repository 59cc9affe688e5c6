// What both stream windows share: the packed `maxSizeDone` word (bit 63 wait flag, bits 32
// to 62 size, bits 0 to 30 count), the close flag and close signal, and the session.
#pragma once

#include "common/async/one_shot_event.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace vex::mux {

class Mux;

inline constexpr std::uint32_t initialWindow = 122550;
inline constexpr std::uint32_t windowBudget = 134217728;
inline constexpr std::uint32_t mask31 = 0x7FFFFFFF;

struct WindowWord {
  std::uint32_t size = 0;
  std::uint32_t count = 0;
  bool wait = false;

  static WindowWord Unpack(std::uint64_t word) noexcept {
    return {static_cast<std::uint32_t>(word >> 32) & mask31,
            static_cast<std::uint32_t>(word) & mask31, (word >> 63) != 0};
  }
  std::uint64_t Pack() const noexcept {
    return (std::uint64_t{wait} << 63) | (std::uint64_t{size & mask31} << 32) | (count & mask31);
  }
};

// The value of a window report: size in bits 32 to 62, consumed bytes in bits 0 to 30.
constexpr std::uint64_t windowValue(std::uint32_t size, std::uint32_t consumed) noexcept {
  return (std::uint64_t{size & mask31} << 32) | (consumed & mask31);
}

// A deadline kept in one atomic word; the default time point means none.
class AtomicDeadline {
 public:
  using Clock = std::chrono::steady_clock;
  void Set(Clock::time_point t) noexcept { rep_.store(t.time_since_epoch().count()); }
  // The time left before the deadline; zero or less means no limit.
  Clock::duration Left(Clock::time_point now = Clock::now()) const noexcept {
    const Clock::time_point t{Clock::duration(rep_.load())};
    if (t == Clock::time_point{}) return Clock::duration::zero();
    return t - now;
  }

 private:
  std::atomic<Clock::rep> rep_{0};
};

class window {
 public:
  explicit window(Mux& mux) : mux(mux) {}

  WindowWord Load() const noexcept { return WindowWord::Unpack(maxSizeDone.load()); }
  bool Closed() const noexcept { return closeOp.load(); }

 protected:
  // Sets the close flag and fires the close signal; true for the call that did it.
  bool markClosed() {
    if (closeOp.exchange(true)) return false;
    closeOpCh.Fire();
    return true;
  }

  std::atomic<std::uint64_t> maxSizeDone{WindowWord{initialWindow, 0, false}.Pack()};
  std::uint32_t off = 0;
  std::atomic<bool> closeOp{false};
  OneShotEvent closeOpCh;
  Mux& mux;
};

}  // namespace vex::mux

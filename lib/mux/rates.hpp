// The session's measures: the round-trip latency counter, the rate at which frames arrive
// (`bandwidth`) and a stream's drain rate (`writeBandwidth`).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace vex::mux {

using Clock = std::chrono::steady_clock;

// The last round-trip samples in seconds (0 marks an empty slot) and where the next one
// and the smallest one are: the high 4 bits of `headMin` name the next slot, the low 4 bits
// the smallest sample's slot. Only the pong receiver uses it.
class latencyCounter {
 public:
  // Records `sample` and returns the mean of the samples in slots 0 to 14 that are above 0
  // and at most three times the smallest; 0 when none qualifies.
  double Latency(double sample);

 private:
  void add(double sample);
  std::uint8_t minSlot() const noexcept { return headMin & 0x0F; }
  std::uint8_t nextSlot() const noexcept { return headMin >> 4; }

  std::array<double, 16> buf{};
  std::uint8_t headMin = 0;
};

// How fast frames arrive on the session, renewed after every 15 MiB. Driven by the reader
// task alone; Get may be called from any thread.
class bandwidth {
 public:
  static constexpr std::uint32_t window = 15728640;

  void StartRead(Clock::time_point now = Clock::now());
  void Add(std::uint32_t frameBytes) noexcept { bufLength += frameBytes; }
  double Get() const noexcept;

 private:
  void calcBandWidth();

  std::atomic<double> readBandwidth{0};
  std::optional<Clock::time_point> readStart;
  std::optional<Clock::time_point> lastReadStart;
  std::uint32_t bufLength = 0;
  std::uint32_t calcThreshold = 0;
};

// How fast a stream's reader drains it: bytes read over the time the reader spent outside
// its reads. The fields other than writeBW and ratio belong to the reading thread.
class writeBandwidth {
 public:
  static constexpr std::uint32_t step = 5242880;

  void StartRead(Clock::time_point now = Clock::now());
  void EndRead(std::size_t count, Clock::time_point now = Clock::now());
  double Get() const noexcept;
  void RaiseRatio() noexcept { ratio.fetch_add(1); }

 private:
  std::atomic<double> writeBW{0};
  std::optional<Clock::time_point> readEnd;
  double duration = 0;
  std::uint32_t bufLength = 0;
  std::atomic<std::uint32_t> ratio{1};
};

}  // namespace vex::mux

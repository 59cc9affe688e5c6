// Cutting a fuzz input into timed datagrams: each record is one byte of milliseconds passed
// since the previous datagram, a 16-bit little-endian length, then that many bytes (the
// last record takes what is left).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vex::fuzz {

struct TimedDatagram {
  std::uint32_t elapsedMs = 0;
  std::span<const std::uint8_t> bytes;
};

// Calls `each(TimedDatagram)` for every record of `input`.
template <class Each>
void forEachDatagram(std::span<const std::uint8_t> input, Each each) {
  while (input.size() >= 3) {
    const std::uint32_t elapsed = input[0];
    const std::size_t length = static_cast<std::size_t>(input[1] | (input[2] << 8));
    input = input.subspan(3);
    const std::size_t taken = length < input.size() ? length : input.size();
    each(TimedDatagram{elapsed, input.first(taken)});
    input = input.subspan(taken);
  }
}

}  // namespace vex::fuzz

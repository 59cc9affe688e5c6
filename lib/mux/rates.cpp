// The session's measures.
#include "mux/rates.hpp"

namespace vex::mux {
namespace {

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

void latencyCounter::add(double sample) {
  const std::uint8_t slot = nextSlot();
  buf[slot] = sample;
  std::uint8_t smallest = minSlot();
  if (slot == smallest) {
    // The smallest sample was just overwritten: find the new one among slots 0 to 14.
    smallest = 0;
    // Slot 0 may be empty, and its 0 would beat every real sample; `found` makes the first
    // positive sample win instead.
    bool found = false;
    for (std::uint8_t i = 0; i < 15; ++i) {
      if (buf[i] > 0 && (!found || buf[i] < buf[smallest])) {
        smallest = i;
        found = true;
      }
    }
  }
  if (sample < buf[smallest]) smallest = slot;
  // Packs both positions, the next slot wrapping from 15 to 0. After the very first sample the
  // next slot is 1 and the smallest is 0, giving 0x10.
  headMin = static_cast<std::uint8_t>((((slot + 1) & 0x0F) << 4) | smallest);
}

double latencyCounter::Latency(double sample) {
  add(sample);
  const double smallest = buf[minSlot()];
  double sum = 0;
  int count = 0;
  for (std::size_t i = 0; i < 15; ++i) {
    // Leaves out spikes: with 0.05, 0.06 and 0.4 the bound is 0.15, so the mean is 0.055.
    if (buf[i] > 0 && buf[i] <= 3 * smallest) {
      sum += buf[i];
      ++count;
    }
  }
  return count == 0 ? 0 : sum / count;
}

void bandwidth::StartRead(Clock::time_point now) {
  if (!readStart) readStart = now;
  // The threshold starts at 0, so the first call passes at once with no bytes; `calcBandWidth`
  // then only raises the threshold to `window` and stores no rate.
  if (bufLength >= calcThreshold) {
    lastReadStart = readStart;
    readStart = now;
    calcBandWidth();
  }
}

void bandwidth::calcBandWidth() {
  if (bufLength < window) {
    calcThreshold = window;
  } else {
    // Bytes over the time between the two marks: 15728640 bytes in 3 seconds give 5242880 per
    // second.
    readBandwidth.store(bufLength / seconds(*readStart - *lastReadStart));
  }
  bufLength = 0;
}

double bandwidth::Get() const noexcept {
  const double rate = readBandwidth.load();
  return rate > 0 ? rate : 0;
}

void writeBandwidth::StartRead(Clock::time_point now) {
  if (!readEnd) readEnd = now;
  // Adds the gap since the last `EndRead`; the first call has none and adds 0.
  duration += seconds(now - *readEnd);
  // Each `RaiseRatio` lengthens the measurement by another `step` of bytes, so later rates average
  // over more data.
  if (bufLength >= ratio.load() * step) {
    writeBW.store(bufLength / duration);
    bufLength = 0;
    duration = 0;
  }
}

void writeBandwidth::EndRead(std::size_t count, Clock::time_point now) {
  bufLength += static_cast<std::uint16_t>(count);
  readEnd = now;
}

double writeBandwidth::Get() const noexcept {
  const double rate = writeBW.load();
  return rate > 0 ? rate : 0;
}

}  // namespace vex::mux

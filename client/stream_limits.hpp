// What one session lets a server make it hold for streams that are not relaying yet, and
// when a drop in streams is large enough to give memory back. Defaults for real use; tests
// shrink them.
#pragma once

#include <chrono>
#include <cstddef>

namespace vex {

struct StreamLimits {
  // Streams between their open and the start of their relay: waiting for their link, for a
  // dial slot, or in their dial. A stream that comes while this many are pending is closed
  // at once. At about 11 KiB each, the default holds some 45 MiB at most.
  std::size_t maxPending = 4096;
  // How long a stream may take to deliver its link record before it is closed.
  std::chrono::steady_clock::duration linkWait = std::chrono::seconds(10);
  // Target dials in progress at once; the streams beyond it wait for a slot (as pending).
  std::size_t maxDials = 256;
  // When the streams alive fall to a quarter of a peak of at least this many, the burst has
  // ended and freed memory is given back to the system.
  std::size_t burstStreams = 1024;
  // How long after such a drop (or the session's end) the memory is given back: the tasks
  // and multiplexer that held it let go of it in the meantime.
  std::chrono::steady_clock::duration releaseDelay = std::chrono::seconds(1);
};

}  // namespace vex

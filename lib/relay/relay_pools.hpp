// The worker pools that bound how many relays and copy directions run at once. Submission
// to a full pool waits for a free worker; nothing is ever refused or dropped.
#pragma once

#include "common/async/semaphore.hpp"

#include <cstddef>

namespace vex {

inline constexpr std::size_t kRelayWorkers = 100000;

struct RelayPools {
  // Every running relay holds a relay worker while it waits for its two copy directions, so
  // the copy pool is exactly twice as large and can always take them.
  explicit RelayPools(std::size_t relayWorkers = kRelayWorkers)
      : relay(relayWorkers), copy(2 * relayWorkers) {}

  AsyncSemaphore relay;  // one permit per running relay job
  AsyncSemaphore copy;   // one permit per running copy direction
};

// The process-wide pools, shared by every session; never destroyed.
RelayPools& relayPools();

}  // namespace vex

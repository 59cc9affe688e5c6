// Waiting in a test for something another thread brings about: polls a condition for a
// bounded time instead of sleeping for a guessed one.
#pragma once

#include <chrono>
#include <thread>

namespace vex::test {

// Polls `condition` every few milliseconds for up to `limit`; true once it holds.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace vex::test

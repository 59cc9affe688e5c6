// By hand, at full size (not part of the test suites): four cycles of a session that gets
// 100,000 opens that never see a link, under the default stream limits with a shorter link
// deadline, and is dropped once the client has closed them all. Prints the process's
// resident memory before, at each flood's height and after each drop (and what a trim
// of its own would still return), so that what the bounds hold and what the end of a
// session gives back can be read off:
//   build/release/tests/hostile_streams_full
#include "common/memory_release.hpp"
#include "integration/hostile_streams/hostile_tunnel.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace vex::hostile {
namespace {

using faults::residentBytes;

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(FloodCyclesFull, FourSessionsFloodedWithAHundredThousandOpensAndDropped) {
  constexpr std::int32_t kOpens = 100000;
  constexpr int kCycles = 4;
  std::printf("resident before: %zu MiB\n", residentBytes() / kMiB);
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    std::size_t flooded = 0;
    {
      HostileTunnel tunnel({.linkWait = 2s});
      ASSERT_TRUE(tunnel.session().waitConnected()) << tunnel.log().dump();
      ASSERT_TRUE(tunnel.raw().waitAttached());
      ASSERT_TRUE(tunnel.open(1, kOpens)) << "cycle " << cycle;
      flooded = residentBytes();
      ASSERT_TRUE(tunnel.raw().waitFor([&](const SeenState& s) { return s.closes == kOpens; }, 60s))
          << "cycle " << cycle;
      EXPECT_TRUE(tunnel.raw().pingPong("still answering"));
    }
    const std::size_t dropped = residentBytes();
    // The client gives the memory back once its session's tasks have let go (a second).
    std::this_thread::sleep_for(1500ms);
    const std::size_t later = residentBytes();
    // What the client did not give back: an explicit trim would still return it.
    releaseFreedMemory();
    std::printf(
        "cycle %d: %zu MiB flooded, %zu MiB at the drop, %zu MiB a second later, %zu MiB "
        "after a trim of our own\n",
        cycle, flooded / kMiB, dropped / kMiB, later / kMiB, residentBytes() / kMiB);
  }
}

}  // namespace
}  // namespace vex::hostile

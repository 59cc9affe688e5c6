// The multiplexer at full size: a thousand streams over one loopback connection, each
// moving a mebibyte both ways with every byte checked. Run in the optimised build only
// (label "load"): under the sanitizers it takes minutes.
#include "mux_traffic.hpp"

#include <gtest/gtest.h>

namespace vex::mux::test {
namespace {

TEST(MuxLoad, AThousandStreamsEachMoveAMebibyteBothWaysIntact) {
  EXPECT_EQ(moveManyStreams(1000, 1024 * 1024), "");
}

}  // namespace
}  // namespace vex::mux::test

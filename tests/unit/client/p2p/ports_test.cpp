// Port arithmetic of hole punching: neighbouring addresses, the NAT's port step and the
// shuffled list of guessed ports.
#include "client/p2p/ports.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace vex {
namespace {

// Checks the port arithmetic on address texts: moving a port by an offset, deriving a step from
// three addresses, and listing a range of ports in random order. The tests share no state and call
// their functions directly. Error messages are compared word for word, so a change of wording
// breaks them. The random list is checked by its properties, since its order differs from call to
// call.
TEST(P2PPortsTest, NextAddrMovesThePort) {
  struct Case {
    const char* address;
    int n;
    const char* next;  // nullptr: fails
    const char* error;
  };
  const Case cases[] = {
      {"1.2.3.4:5000", 2, "1.2.3.4:5002", ""},
      {"[::1]:5000", 2, "[::1]:5002", ""},
      {"1.2.3.4:5000", -1, "1.2.3.4:4999", ""},
      {"example.org:0", 1, "example.org:1", ""},
      {"1.2.3.4", 1, nullptr, "the format of 1.2.3.4 incorrect"},
      {"::1", 1, nullptr, "the format of ::1 incorrect"},
      {"1.2.3.4:http", 1, nullptr, "the port of 1.2.3.4:http is not a decimal number"},
      {"1.2.3.4:", 1, nullptr, "the port of 1.2.3.4: is not a decimal number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    auto next = getNextAddr(c.address, c.n);
    if (c.next) {
      ASSERT_TRUE(next.ok()) << next.error().message();
      EXPECT_EQ(*next, c.next);
    } else {
      ASSERT_FALSE(next.ok());
      EXPECT_EQ(next.error().message(), c.error);
    }
  }
}

TEST(P2PPortsTest, IntervalIsTheSmallerGapSignedByTheDirection) {
  struct Case {
    int p0, p1, p2;
    int step;
  };
  // For 5000, 5001, 5010 the gaps are 1 and 9, so the step is 1. In the reverse order they are -9
  // and -1, and the step is -1: sizes are compared without the sign.
  const Case cases[] = {
      {5000, 5002, 5004, 2}, {5004, 5002, 5000, -2}, {5000, 5001, 5010, 1},
      {5000, 5000, 5000, 0}, {5010, 5001, 5000, -1},
  };
  for (const Case& c : cases) {
    const std::string a0 = "1.2.3.4:" + std::to_string(c.p0);
    const std::string a1 = "1.2.3.4:" + std::to_string(c.p1);
    const std::string a2 = "1.2.3.4:" + std::to_string(c.p2);
    auto step = getAddrInterval(a0, a1, a2);
    ASSERT_TRUE(step.ok()) << step.error().message();
    EXPECT_EQ(*step, c.step) << c.p0 << " " << c.p1 << " " << c.p2;
  }
}

TEST(P2PPortsTest, IntervalRejectsRepliesWithoutAUsablePort) {
  auto missing = getAddrInterval("1.2.3.4:5000", "garbage", "1.2.3.4:5002");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "the format of garbage incorrect");
  // A huge port would make the guessed-port list huge.
  auto huge = getAddrInterval("1.2.3.4:5000", "1.2.3.4:5001", "1.2.3.4:99999999999");
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().message(), "the port of 1.2.3.4:99999999999 is out of range");
}

TEST(P2PPortsTest, RandomPortsAreEachPortOnceAndNoneInItsPlace) {
  for (auto [a, b] : {std::pair{5000, 5003}, std::pair{5003, 5000}}) {
    // The shuffle is random: repeat it to catch an order that only sometimes goes wrong.
    for (int round = 0; round < 200; ++round) {
      const std::vector<int> ports = getRandomPortArr(a, b);
      ASSERT_EQ(ports.size(), 4u);
      // Together with the size of 4, equal sets prove that no port is missing or repeated.
      EXPECT_EQ(std::set<int>(ports.begin(), ports.end()), (std::set<int>{5000, 5001, 5002, 5003}));
      // The forbidden places are those of the descending order, whichever way round the bounds
      // were passed: index 0 must not hold 5003, nor index 3 hold 5000.
      const int descending[] = {5003, 5002, 5001, 5000};
      for (std::size_t i = 0; i < 4; ++i) EXPECT_NE(ports[i], descending[i]) << "index " << i;
    }
  }
  // A single port has no other place to go, so the rule about places cannot hold here and the port
  // is returned as it is.
  EXPECT_EQ(getRandomPortArr(7, 7), std::vector<int>{7});
}

}  // namespace
}  // namespace vex

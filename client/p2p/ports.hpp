// Port arithmetic of hole punching: neighbouring addresses, the step by which a NAT hands
// out ports, and the shuffled list of ports to guess.
#pragma once

#include "common/result.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace vex {

// The address with its port moved by `n`: "1.2.3.4:5000" and 2 give "1.2.3.4:5002",
// "[::1]:5000" gives "[::1]:5002". An address without a port fails with "the format of
// <address> incorrect"; a port that is not a decimal number fails too.
Result<std::string> getNextAddr(std::string_view address, int n);

// The port of the address (same failures as getNextAddr); a port outside 0..65535 fails.
Result<int> getAddrPort(std::string_view address);

// The step between the ports that three successive mappings of one NAT received: the smaller
// of the two gaps, negative when the ports went down.
Result<int> getAddrInterval(std::string_view a0, std::string_view a1, std::string_view a2);

// Every port from the smaller to the larger of a and b, in an order where no port stays at
// its place in the descending list (a random cyclic permutation of it).
std::vector<int> getRandomPortArr(int a, int b);

}  // namespace vex

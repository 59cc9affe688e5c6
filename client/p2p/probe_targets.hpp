// Where the probes of hole punching go: the visitor's predicted port on the host that the
// third rendezvous reply names, and the guessed ports on the host of the second.
#pragma once

#include "client/p2p/socket.hpp"

#include <optional>
#include <vector>

namespace vex {

struct ProbeTargets {
  // r2's host at r2's port + step.
  std::optional<udp::endpoint> predicted;
  // With a step other than 0: 51 ports picked at random from r2's port .. r2's port +
  // 50 × step, on r1's host.
  std::vector<udp::endpoint> guessed;
};

// The targets for the replies of rendezvous ports +1 (`r1`) and +2 (`r2`) and the step
// between the visitor's ports. A port outside 1..65535 belongs to nobody we mean to reach
// (across a NAT that hands out ports in big steps the range runs past either end): such a
// target is logged and left out, never sent to the port its number would wrap to.
ProbeTargets probeTargets(const udp::endpoint& r1, const udp::endpoint& r2, int step);

}  // namespace vex

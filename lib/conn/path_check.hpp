// Whether a connection's path still exists after the network changed: the system must still
// route to the remote address from the connection's own local address. Nothing is sent; the
// answer comes from the routing table alone.
#pragma once

#include "conn/net_addr.hpp"

namespace vex {

// False when the remote address can no longer be reached, or would now be reached from
// another local address (the connection's address is gone or the route moved elsewhere).
// A connection whose addresses are unknown is taken to be fine.
bool pathStillRouted(const NetAddr& local, const NetAddr& remote);

}  // namespace vex

// `vxc probe`: one bridge handshake, to check a server and a verify key.
#pragma once

#include "app/short_client.hpp"

namespace vex {

// Dials the bridge, runs the handshake for a signal connection and reports the outcome;
// returns 0 when the key was accepted, 1 otherwise.
int probeProfile(const ShortClient& profile);

}  // namespace vex

// `vxc run`: one profile kept connected — a session, and after it ends a 5-second pause and
// the next session — until SIGINT or SIGTERM.
#pragma once

#include "app/short_client.hpp"

namespace vex {

// Runs until a stop signal arrives; returns the process exit status.
int runProfile(const ShortClient& profile);

}  // namespace vex

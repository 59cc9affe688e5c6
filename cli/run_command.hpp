// `vxc run`: profiles kept connected by the supervisor — a session, and after it ends a
// 5-second pause and the next one — until SIGINT or SIGTERM.
#pragma once

#include "app/short_client.hpp"

#include <vector>

namespace vex {

// Runs the profiles until a stop signal arrives; returns the process exit status.
int runProfiles(const std::vector<ShortClient>& profiles);

}  // namespace vex

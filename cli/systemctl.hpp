// The real `systemctl --user`, run as a child process with its output captured.
#pragma once

#include "cli/user_service.hpp"

namespace vex {

// Runs `systemctl --user ARGS...` (found on PATH) to its end. A systemctl that cannot be
// started gives status 127 and says so.
SystemctlOutcome runSystemctl(const std::vector<std::string>& args);

}  // namespace vex

// `vxc service enable|disable|status`: one file per system, chosen by the build.
#pragma once

#include <string>

namespace vex {

// Runs the action and prints its outcome; the process exit status (status: 0 when the service
// runs, 3 when it does not, as systemctl says; 1 on failure).
int serviceCommand(const std::string& action);

}  // namespace vex

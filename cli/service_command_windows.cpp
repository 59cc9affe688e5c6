// `vxc service` on Windows: there is no systemd; the desktop application starts at login
// instead.
#include "cli/service_command.hpp"

#include <iostream>

namespace vex {

int serviceCommand(const std::string& action) {
  std::cerr << "vxc: service " << action << ": not available on this system\n";
  return 1;
}

}  // namespace vex

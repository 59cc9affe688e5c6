// `vxc service` on systemd systems: the user service through `systemctl --user`.
#include "cli/service_command.hpp"

#include "cli/user_service.hpp"

#include <iostream>

namespace vex {

// Gets the default options, then either answers a status query or changes the service and prints
// the text that comes back. Any word other than "status" and "enable" takes the disable branch, so
// callers must check the action first. Only the exact text "active" gives 0; "activating" gives 3.
int serviceCommand(const std::string& action) {
  auto options = defaultUserServiceOptions();
  if (!options) {
    std::cerr << "vxc: service " << action << ": " << options.error().message() << "\n";
    return 1;
  }
  if (action == "status") {
    const UserServiceStatus status = userServiceStatus(*options);
    std::cout << kServiceName << ": " << status.enabled << ", " << status.active << "\n"
              << "unit: " << (status.unit.empty() ? "none" : status.unit.string()) << "\n";
    return status.active == "active" ? 0 : 3;
  }
  auto done = action == "enable" ? enableUserService(*options) : disableUserService(*options);
  if (!done) {
    std::cerr << "vxc: service " << action << ": " << done.error().message() << "\n";
    return 1;
  }
  std::cout << *done;
  return 0;
}

}  // namespace vex

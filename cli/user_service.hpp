// `vxc service enable|disable|status`: the headless client as a systemd user service
// ("vxc.service", `vxc run --all`) of the current user, managed through `systemctl --user`.
// systemctl is a seam (SystemctlRunner) so tests can stand in for it.
#pragma once

#include "app/platform/run_program.hpp"
#include "common/result.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vex {

inline constexpr const char* kServiceName = "vxc.service";

// What one `systemctl --user ARGS...` gave: its exit status and what it printed.
using SystemctlOutcome = platform::ProgramOutcome;
using SystemctlRunner = std::function<SystemctlOutcome(const std::vector<std::string>& args)>;

struct UserServiceOptions {
  // The vxc the service runs.
  std::filesystem::path program;
  // Where units of the user's own go ($XDG_CONFIG_HOME/systemd/user).
  std::filesystem::path userUnitFolder;
  // The unit the system package installs, and the program it starts.
  std::filesystem::path packagedUnit = "/usr/lib/systemd/user/vxc.service";
  std::filesystem::path packagedProgram = "/usr/bin/vxc";
  SystemctlRunner systemctl;
};

// The unit that runs `program` (quoted for systemd; a path with a line break is refused).
Result<std::string> serviceUnitText(const std::filesystem::path& program);

// The packaged unit when it starts `program`; otherwise writes a unit of the user's own for
// `program` (over the packaged one, which systemd then ignores). Then reloads systemd, enables
// and starts the service. The lines to print.
Result<std::string> enableUserService(const UserServiceOptions& options);

// Stops and disables the service and removes the unit that enable wrote, if any.
Result<std::string> disableUserService(const UserServiceOptions& options);

struct UserServiceStatus {
  std::string enabled;  // what `systemctl --user is-enabled` says: "enabled", "disabled", ...
  std::string active;   // what `systemctl --user is-active` says: "active", "inactive", ...
  std::filesystem::path unit;  // the unit file in use; empty when there is none
};
UserServiceStatus userServiceStatus(const UserServiceOptions& options);

// The options for the running program and the user's folders, with the real systemctl.
Result<UserServiceOptions> defaultUserServiceOptions();

}  // namespace vex

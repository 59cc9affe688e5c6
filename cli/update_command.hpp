// `vxc update --check`: the updater's check without the window.
#pragma once

#include "app/updater.hpp"

#include <ostream>

namespace vex {

// Runs one check and prints its UpdateInfo on standard output; returns 0 on success and 1
// (with "检查更新失败: ..." on standard error) when the check failed.
int checkForUpdate(const UpdaterOptions& options);

// The check's result as `vxc update --check` prints it, one field a line, the notes cleaned
// for display and indented; for a program a package manager owns, what to install instead.
void printUpdateInfo(std::ostream& out, const UpdateInfo& info);

}  // namespace vex

// `vxc update --check`: the updater's check without the window.
#pragma once

#include "app/updater.hpp"

namespace vex {

// Runs one check and prints its UpdateInfo on standard output; returns 0 on success and 1
// (with "检查更新失败: ..." on standard error) when the check failed.
int checkForUpdate(const UpdaterOptions& options);

}  // namespace vex

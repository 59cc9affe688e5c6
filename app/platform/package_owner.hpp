// Whether the running program belongs to the system's package manager. A program a package
// installed must be updated by the package manager, never replaced behind its back: that
// would leave its database wrong and the next upgrade would overwrite the file again.
#pragma once

#include "app/platform/run_program.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vex::platform {

// The packages this project ships, whose files the updater must leave to the package manager.
inline const std::vector<std::string> kProjectPackages = {"vex-desktop", "vxc"};

// The name of the project's package that installed `program`; nullopt when none did (a
// program run from a build tree, an unpacked archive or a user's folder). Linux: a file under
// /usr that dpkg (`dpkg-query --search`) says one of kProjectPackages holds. Windows: never.
std::optional<std::string> owningPackage(const std::filesystem::path& program);

// The same with the way dpkg-query is run given, for tests.
using ProgramRunner = std::function<ProgramOutcome(const std::vector<std::string>& argv)>;
std::optional<std::string> owningPackage(const std::filesystem::path& program,
                                         const ProgramRunner& run);

// This build's architecture as Debian names it in package file names ("amd64", "arm64",
// "i386", "armhf").
std::string debianArchName();

}  // namespace vex::platform

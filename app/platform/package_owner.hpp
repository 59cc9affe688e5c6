// Whether the running program belongs to the system's package manager. A program a package
// installed must be updated by the package manager, never replaced behind its back: that
// would leave its database wrong and the next upgrade would overwrite the file again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vex::platform {

// The packages this project ships, whose files the updater must leave to the package manager.
inline const std::vector<std::string> kProjectPackages = {"vex-desktop", "vxc"};

// The name of the project's package that installed `program`; nullopt when none did (a
// program run from a build tree, an unpacked archive or a user's folder). Linux: a file under
// /usr listed by dpkg for one of kProjectPackages. Windows: never.
std::optional<std::string> owningPackage(const std::filesystem::path& program);

// The same with dpkg's database folder given (normally /var/lib/dpkg/info), for tests.
std::optional<std::string> owningPackageIn(const std::filesystem::path& dpkgInfo,
                                           const std::filesystem::path& program);

// This build's architecture as Debian names it in package file names ("amd64", "arm64",
// "i386", "armhf").
std::string debianArchName();

}  // namespace vex::platform

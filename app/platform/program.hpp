// Facts about the running program and its operating system that the updater needs.
#pragma once

#include "common/result.hpp"

#include <filesystem>
#include <string_view>

namespace vex::platform {

// The running executable's path, symbolic links resolved.
Result<std::filesystem::path> runningExecutable();

// The names this build's packages carry: "linux" or "windows"; "amd64" or "arm64".
std::string_view osName();
std::string_view archName();

// What executables end with: "" or ".exe".
std::string_view executableSuffix();

// A new, empty folder under `root` with a unique name beginning with `prefix`, open to its
// owner only, so no other user can have made it or put anything in it beforehand.
Result<std::filesystem::path> makePrivateFolder(const std::filesystem::path& root,
                                                std::string_view prefix);

}  // namespace vex::platform

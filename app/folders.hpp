// Creating the application's folders the same way everywhere: with their parents, mode 0755.
#pragma once

#include <filesystem>

namespace vex {

// Creates `dir` and its missing parents with mode 0755 (before the umask). Failures are left
// to the file operations that follow, which report them in their own terms.
void createFolders(const std::filesystem::path& dir);

}  // namespace vex

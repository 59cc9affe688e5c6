// Creating the application's folders the same way everywhere: with their parents, shared
// (mode 0755) or private to the user (mode 0700).
#pragma once

#include <filesystem>

namespace vex {

// Creates `dir` and its missing parents with mode 0755 (before the umask). Failures are left
// to the file operations that follow, which report them in their own terms.
void createFolders(const std::filesystem::path& dir);

// Like createFolders, but each folder it creates is readable by the user only (mode 0700), for
// folders that hold the logs. Folders that exist already keep their mode: the user may have
// chosen one that other programs share.
void createPrivateFolders(const std::filesystem::path& dir);

}  // namespace vex

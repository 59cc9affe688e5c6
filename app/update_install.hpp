// Checking a downloaded package against the digest its release gives.
#pragma once

#include "common/error.hpp"

#include <filesystem>
#include <string_view>

namespace vex {

// Empty when `digest` is empty or names another algorithm than SHA-256 (nothing to check),
// or when the file's SHA-256 equals the "sha256:<hex>" digest; the mismatch or read error
// otherwise.
Error checkPackageDigest(const std::filesystem::path& package, std::string_view digest);

}  // namespace vex

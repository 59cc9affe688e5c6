// Checking a downloaded package against the digest its release gives.
#pragma once

#include "app/updater.hpp"
#include "common/error.hpp"
#include "common/result.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace vex {

// The 64 lower-case hexadecimal digits of the asset's "sha256:<hex>" digest; an error when
// the release gives no digest, one of another algorithm, or a malformed one.
Result<std::string> publishedSha256(const ghAsset& asset);

// Empty when the file's SHA-256 is `sha256Hex` (as publishedSha256 gives it); the mismatch
// or read error otherwise.
Error checkPackageDigest(const std::filesystem::path& package, std::string_view sha256Hex);

}  // namespace vex

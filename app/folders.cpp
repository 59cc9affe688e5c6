// Folder creation with fixed permissions.
#include "app/folders.hpp"

#include <system_error>

namespace vex {
namespace {

namespace fs = std::filesystem;

// Walks the path from its root, so each parent is attempted before its child, and sets the mode
// only where create_directory returns true, which it does for a folder it made and not for one
// already there.
void createWithMode(const fs::path& dir, fs::perms mode) {
  std::error_code ec;
  fs::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (fs::create_directory(partial, ec)) fs::permissions(partial, mode, ec);
  }
}

}  // namespace

void createFolders(const fs::path& dir) {
  createWithMode(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec);
}

void createPrivateFolders(const fs::path& dir) {
  createWithMode(dir, fs::perms::owner_all);
}

}  // namespace vex

// Resolving the logs folder from the data file's settings.
#include "app/logs_folder.hpp"

#include "app/data_file.hpp"
#include "app/folders.hpp"
#include "common/utf8_path.hpp"

#include <mutex>

namespace vex {

namespace {

// Resolves the logs folder anew on each call, taking the mutex-guarded override if one is set and
// otherwise the data file's setting or the default, and creates it before returning.
struct FolderOverride {
  std::mutex mu;
  std::filesystem::path folder;
};

FolderOverride& folderOverride() {
  // Allocated once and never destroyed, so it can still be locked while other static objects are
  // being destroyed.
  static auto* instance = new FolderOverride;
  return *instance;
}

}  // namespace

void overrideLogsFolder(std::filesystem::path folder) {
  std::lock_guard lock(folderOverride().mu);
  folderOverride().folder = std::move(folder);
}

std::filesystem::path logsFolder() {
  std::filesystem::path folder;
  {
    // Copied under the lock, which is released before the data file is read.
    std::lock_guard lock(folderOverride().mu);
    folder = folderOverride().folder;
  }
  if (folder.empty()) {
    auto loaded = loadPersistentStore();
    folder = loaded && !loaded->Settings.LogDir.empty() ? pathFromUtf8(loaded->Settings.LogDir)
                                                        : configFolder() / "logs";
  }
  createPrivateFolders(folder);
  return folder;
}

}  // namespace vex

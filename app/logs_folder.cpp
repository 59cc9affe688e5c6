// Resolving the logs folder from the data file's settings.
#include "app/logs_folder.hpp"

#include "app/data_file.hpp"
#include "app/folders.hpp"

namespace vex {

std::filesystem::path logsFolder() {
  std::filesystem::path folder;
  auto loaded = loadPersistentStore();
  if (loaded && !loaded->Settings.LogDir.empty()) {
    folder = loaded->Settings.LogDir;
  } else {
    folder = configFolder() / "logs";
  }
  createFolders(folder);
  return folder;
}

}  // namespace vex

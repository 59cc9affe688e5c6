// Printing the result of an update check.
#include "cli/update_command.hpp"

#include <iostream>
#include <sstream>
#include <string>

namespace vex {

int checkForUpdate(const UpdaterOptions& options) {
  Updater updater(options);
  auto info = updater.CheckForUpdate();
  if (!info) {
    std::cerr << "检查更新失败: " << info.error().message() << "\n";
    return 1;
  }
  printUpdateInfo(std::cout, *info);
  return 0;
}

void printUpdateInfo(std::ostream& out, const UpdateInfo& info) {
  out << "CurrentVersion:  " << info.CurrentVersion << "\n"
      << "LatestVersion:   " << info.LatestVersion << "\n"
      << "UpdateAvailable: " << (info.UpdateAvailable ? "true" : "false") << "\n"
      << "PublishedAt:     " << info.PublishedAt << "\n"
      << "AssetName:       " << info.AssetName << "\n"
      << "DownloadURL:     " << info.DownloadURL << "\n"
      << "ManagedBy:       " << info.ManagedBy << "\n";
  if (!info.ManagedBy.empty() && info.UpdateAvailable) {
    out << "Notice:          " << packageManagedNotice(info) << "\n";
  }
  out << "ReleaseNotes:\n";
  // The notes as the settings page shows them, indented so they read as one field.
  const std::string notes = cleanReleaseNotes(info.ReleaseNotes);
  std::istringstream lines(notes);
  for (std::string line; std::getline(lines, line);) out << "  " << line << "\n";
}

}  // namespace vex

// The application settings as the settings page and the shell's start-up use them: reading
// them with their defaults, saving them (and applying the start-at-login choice), bringing the
// open-at-login service in line with the stored choice, and picking a log folder.
#pragma once

#include "app/gui_settings.hpp"
#include "app/platform/startup_service.hpp"
#include "common/result.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vex {

// What the log-folder picker is asked to show. The shell parents the dialog on its main
// window; there is no button label, message or file filter.
struct FolderDialogRequest {
  std::string title;        // "选择日志目录"
  std::string startFolder;  // may be empty
  bool foldersOnly = true;
  bool multiple = false;
};

// The platform's folder dialog, filled in by the desktop shell: the chosen paths (none when
// the user cancelled) or the dialog's error. It is called on a background task and may block
// until the user answers.
using FolderPicker =
    std::function<Result<std::vector<std::string>>(const FolderDialogRequest& request)>;

class AppSettings {
 public:
  // `picker` may be empty, in which case SelectDirectory reports that no dialog is available.
  explicit AppSettings(std::shared_ptr<platform::StartupService> startup, FolderPicker picker = {});

  // The stored settings with their gaps filled: an empty log folder becomes the resolved logs
  // folder, an empty theme "auto", and a stored pair of false/false flags reads as
  // remembering client states. Start at login reads as stored, which is what start-up
  // registers. A data file that is missing or does not load gives the defaults (remember
  // on, the default logs folder, "auto") with start at login as the service has it. Never
  // fails.
  GuiSettings GetGuiSettings();

  // Stores the settings under storeMu (an empty log folder as the default one) and, only when
  // the start-at-login flag differs from the stored one, asks the open-at-login service to
  // follow it. A data file that cannot be written gives the save's error (and the service is
  // not asked); a service failure gives "设置开机启动失败: ..." and the settings are saved even
  // so.
  Error SaveGuiSettings(GuiSettings settings);

  // The user's configuration directory (or ".") joined with "vxc" and "logs"; creates
  // nothing.
  std::string GetDefaultLogDir();

  // Opens the folder picker at the stored log folder. An empty path with no error means the
  // user cancelled; a dialog failure gives the error. Call it from a background task.
  Result<std::string> SelectDirectory();

  platform::StartupService& startupService() { return *startup_; }

  // Called under storeMu after a save that found the data file damaged (and kept it aside), so
  // that the profiles held in memory go back into the rebuilt document at once; the shell
  // passes the profile store's saveShortcutsLocked.
  void setRebuiltDocumentHook(std::function<void()> hook) { rebuiltHook_ = std::move(hook); }

 private:
  std::shared_ptr<platform::StartupService> startup_;
  FolderPicker picker_;
  std::function<void()> rebuiltHook_;
};

// Run once at start-up, right after the loggers are set up: when the stored start-at-login
// flag (as stored, without the false/false rule) differs from the service's state, the service
// is asked to follow the stored flag. A data file that does not load leaves the service alone;
// a failure is only logged. It blocks on file and system calls: run it off the engine threads.
void syncStartupState(platform::StartupService& startup);

}  // namespace vex

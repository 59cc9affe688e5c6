// The application core as the desktop views see it: every operation a page or the shell calls,
// behind one interface so that the view-models can be tested against a scripted fake while the
// application itself uses the real core (core_backend.cpp). Plain C++ types only: no Qt here.
#pragma once

#include "app/app_settings.hpp"
#include "app/connection_log.hpp"
#include "app/gui_settings.hpp"
#include "app/short_client.hpp"
#include "app/ui_notices.hpp"
#include "app/updater.hpp"
#include "common/error.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vex {

template <class T>
struct Outcome {
  T value{};
  Error error;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Start-up and shut-down.
  virtual void initAppLogger() = 0;
  // Brings the start-at-login registration in line with the stored setting; may block, so the
  // shell runs it off the UI thread.
  virtual void syncStartupState() = 0;
  virtual void closeAllLogStores() = 0;
  // The machine woke from sleep (or the network changed in a way the core cannot see): the
  // running sessions check their paths.
  virtual void networkChanged() = 0;

  // Profiles.
  virtual std::vector<ShortClient> GetShortcuts() = 0;
  virtual std::vector<ShortClient> snapshotShortcuts() = 0;
  virtual Error AddShortcutFromBase64(const std::string& command) = 0;
  virtual void addShortcut(ShortClient record) = 0;
  virtual Error UpdateShortcut(const std::string& oldName, const std::string& oldAddr,
                               const std::string& oldKey, ShortClient record) = 0;
  virtual Error RemoveShortcut(const std::string& name, const std::string& addr,
                               const std::string& key) = 0;
  virtual Error ToggleClient(const std::string& name, const std::string& addr,
                             const std::string& key, bool tls, bool start) = 0;
  virtual Outcome<std::map<std::string, std::string>> GetClientStates() = 0;
  // True when the data file was damaged and rebuilt: the profiles are back in it, and the
  // caller saves the settings it holds again.
  virtual bool SaveClientStates(std::map<std::string, std::string> states) = 0;
  // The shell's one-time notices; the save answers as SaveClientStates does.
  virtual UiNotices GetUiNotices() = 0;
  virtual bool SaveUiNotices(const UiNotices& notices) = 0;

  // The run log.
  virtual std::vector<ConnectionLog> runLogSnapshot() = 0;
  virtual void clearRunLogs() = 0;
  virtual void removeRunEntries(const std::function<bool(const ConnectionLog&)>& match) = 0;

  // Settings.
  virtual Outcome<GuiSettings> GetGuiSettings() = 0;
  virtual Error SaveGuiSettings(const GuiSettings& settings) = 0;
  virtual std::string GetDefaultLogDir() = 0;
  // The log-folder picker: the stored folder as the start, the app-log records of the choice.
  // Blocks until the user answers: call it off the UI thread. The dialog it opens is the one
  // given with setFolderPicker (empty: none, and the call fails).
  virtual Outcome<std::string> SelectDirectory() = 0;
  virtual void setFolderPicker(FolderPicker picker) = 0;

  // Updates (UpdateInfo is the updater's). Both block while they talk to the release service: call
  // them off the UI thread.
  virtual Outcome<UpdateInfo> CheckForUpdate() = 0;
  virtual Error DownloadAndInstallUpdate() = 0;
  virtual std::string cleanReleaseNotes(const std::string& notes) = 0;
};

// The real application core; defined in core_backend.cpp.
std::unique_ptr<Backend> makeCoreBackend();

}  // namespace vex

// The real application core behind the views: the profile store over one supervisor, the run
// log and the data file. The settings are read and written in the data file's settings section;
// start at login and the updater are not wired in yet (see the functions below).
#include "app/data_file.hpp"
#include "app/init_app_logger.hpp"
#include "app/logs_folder.hpp"
#include "app/profile_store.hpp"
#include "app/run_log.hpp"
#include "ui/backend.hpp"

#include <mutex>

namespace vex {
namespace {

class CoreBackend final : public Backend {
 public:
  CoreBackend() : supervisor_(Supervisor::Create({})), store_(supervisor_) {}

  void initAppLogger() override { vex::initAppLogger(); }
  void syncStartupState() override {
    // The open-at-login service is not part of this build yet; nothing to bring in line.
  }
  void closeAllLogStores() override { vex::closeAllLogStores(); }

  std::vector<ShortClient> GetShortcuts() override { return store_.GetShortcuts(); }
  std::vector<ShortClient> snapshotShortcuts() override { return store_.snapshotShortcuts(); }
  Error AddShortcutFromBase64(const std::string& command) override {
    return store_.AddShortcutFromBase64(command);
  }
  void addShortcut(ShortClient record) override { store_.addShortcut(std::move(record)); }
  Error UpdateShortcut(const std::string& oldName, const std::string& oldAddr,
                       const std::string& oldKey, ShortClient record) override {
    return store_.UpdateShortcut(oldName, oldAddr, oldKey, std::move(record));
  }
  Error RemoveShortcut(const std::string& name, const std::string& addr,
                       const std::string& key) override {
    return store_.RemoveShortcut(name, addr, key);
  }
  Error ToggleClient(const std::string& name, const std::string& addr, const std::string& key,
                     bool tls, bool start) override {
    supervisor_->ToggleClient(name, addr, key, tls, start);
    return {};
  }
  Outcome<std::map<std::string, std::string>> GetClientStates() override {
    return {vex::GetClientStates(), {}};
  }
  void SaveClientStates(std::map<std::string, std::string> states) override {
    vex::SaveClientStates(std::move(states));
  }

  std::vector<ConnectionLog> runLogSnapshot() override { return vex::runLogSnapshot(); }
  void clearRunLogs() override { vex::clearRunLogs(); }

  // The stored settings with their gaps filled: an empty log folder is the logs folder in use,
  // an empty theme follows the system, and a stored pair of false flags reads as both on.
  Outcome<GuiSettings> GetGuiSettings() override {
    auto loaded = loadPersistentStore();
    if (!loaded) return {{true, true, logsFolder().string(), "auto"}, {}};
    GuiSettings settings = loaded.value().Settings;
    if (settings.LogDir.empty()) settings.LogDir = logsFolder().string();
    if (settings.ThemeMode.empty()) settings.ThemeMode = "auto";
    if (!settings.StartupEnabled && !settings.RememberClientState) {
      settings.StartupEnabled = settings.RememberClientState = true;
    }
    return {settings, {}};
  }

  Error SaveGuiSettings(const GuiSettings& settings) override {
    std::lock_guard lock(storeMu());
    auto loaded = loadForUpdateLocked();
    loaded.document.Settings = settings;
    if (loaded.document.Settings.LogDir.empty()) {
      loaded.document.Settings.LogDir = logsFolder().string();
    }
    savePersistentStoreLocked(loaded.document);
    // A document that had to be rebuilt lost its profile list: write the one held in memory.
    if (loaded.rebuilt) store_.saveShortcutsLocked();
    return {};
  }

  std::string GetDefaultLogDir() override { return (configFolder() / "logs").string(); }

  Outcome<UpdateInfo> CheckForUpdate() override {
    return {{}, Error::Message("更新服务尚未接入")};
  }
  Error DownloadAndInstallUpdate() override { return Error::Message("更新服务尚未接入"); }
  std::string cleanReleaseNotes(const std::string& notes) override { return notes; }

 private:
  std::shared_ptr<Supervisor> supervisor_;
  ProfileStore store_;
};

}  // namespace

std::unique_ptr<Backend> makeCoreBackend() { return std::make_unique<CoreBackend>(); }

}  // namespace vex

// The real application core behind the views: the profile store over one supervisor, the run
// log, the data file, the settings with the system's open-at-login service, the updater, and
// the watch on network changes.
#include "app/app_settings.hpp"
#include "app/data_file.hpp"
#include "app/init_app_logger.hpp"
#include "app/logs_folder.hpp"
#include "app/platform/network_watch.hpp"
#include "app/profile_store.hpp"
#include "app/run_log.hpp"
#include "app/updater.hpp"
#include "ui/backend.hpp"

#include <QCoreApplication>

#include <mutex>

namespace vex {
namespace {

class CoreBackend final : public Backend {
 public:
  CoreBackend()
      : supervisor_(Supervisor::Create({})),
        store_(supervisor_),
        settings_(
            platform::makeStartupService(QCoreApplication::applicationFilePath().toStdString()),
            [this](const FolderDialogRequest& request) { return pickFolder(request); }) {
    // A settings save that had to rebuild a damaged data file puts the profiles back at once.
    settings_.setRebuiltDocumentHook([this] { store_.saveShortcutsLocked(); });
    // Certificates pinned on first use are kept with the stored profiles.
    supervisor_->keepCertificatePinsIn(&store_);
  }
  // Runs go on after the views are gone (the process ends with them): none may pin into a
  // store that no longer exists.
  ~CoreBackend() override { supervisor_->keepCertificatePinsIn(nullptr); }

  void networkChanged() override { supervisor_->NetworkChanged(); }

  void initAppLogger() override { vex::initAppLogger(); }
  void syncStartupState() override { vex::syncStartupState(settings_.startupService()); }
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
  bool SaveClientStates(std::map<std::string, std::string> states) override {
    return vex::SaveClientStates(std::move(states), [this] { store_.saveShortcutsLocked(); });
  }
  UiNotices GetUiNotices() override { return vex::GetUiNotices(); }
  bool SaveUiNotices(const UiNotices& notices) override {
    return vex::SaveUiNotices(notices, [this] { store_.saveShortcutsLocked(); });
  }

  std::vector<ConnectionLog> runLogSnapshot() override { return vex::runLogSnapshot(); }
  void clearRunLogs() override { vex::clearRunLogs(); }
  void removeRunEntries(const std::function<bool(const ConnectionLog&)>& match) override {
    vex::removeRunEntries(match);
  }

  Outcome<GuiSettings> GetGuiSettings() override { return {settings_.GetGuiSettings(), {}}; }
  Error SaveGuiSettings(const GuiSettings& s) override {
    const std::filesystem::path before = logsFolder();
    Error error = settings_.SaveGuiSettings(s);
    // A new logs folder is taken into use at once, not at the next start.
    if (logsFolder() != before) reopenLogFiles();
    return error;
  }
  std::string GetDefaultLogDir() override { return settings_.GetDefaultLogDir(); }
  Outcome<std::string> SelectDirectory() override {
    auto chosen = settings_.SelectDirectory();
    if (!chosen) return {{}, chosen.error()};
    return {chosen.value(), {}};
  }
  void setFolderPicker(FolderPicker picker) override {
    std::lock_guard lock(pickerMu_);
    picker_ = std::move(picker);
  }

  Outcome<UpdateInfo> CheckForUpdate() override {
    auto checked = updater_.CheckForUpdate();
    if (!checked) return {{}, checked.error()};
    return {checked.value(), {}};
  }
  Error DownloadAndInstallUpdate() override { return updater_.DownloadAndInstallUpdate(); }
  std::string cleanReleaseNotes(const std::string& notes) override {
    return vex::cleanReleaseNotes(notes);
  }

 private:
  Result<std::vector<std::string>> pickFolder(const FolderDialogRequest& request) {
    FolderPicker picker;
    {
      std::lock_guard lock(pickerMu_);
      picker = picker_;
    }
    if (!picker) return Error::Message("没有可用的目录选择对话框");
    return picker(request);
  }

  std::mutex pickerMu_;
  FolderPicker picker_;  // guarded by pickerMu_
  std::shared_ptr<Supervisor> supervisor_;
  ProfileStore store_;
  AppSettings settings_;
  Updater updater_;
  // Sessions whose path the change took end at once and reconnect.
  std::unique_ptr<platform::NetworkWatch> network_ =
      platform::watchNetworkChanges([s = supervisor_] { s->NetworkChanged(); });
};

}  // namespace

std::unique_ptr<Backend> makeCoreBackend() {
  return std::make_unique<CoreBackend>();
}

}  // namespace vex

// Reading and saving the settings section of the data file, and the start-at-login service
// kept in line with it.
#include "app/app_settings.hpp"

#include "app/app_log.hpp"
#include "app/data_file.hpp"
#include "app/logs_folder.hpp"
#include "app/platform/user_config_dir.hpp"
#include "common/utf8_path.hpp"

#include <mutex>

namespace vex {

AppSettings::AppSettings(std::shared_ptr<platform::StartupService> startup, FolderPicker picker)
    : startup_(std::move(startup)), picker_(std::move(picker)) {}

GuiSettings AppSettings::GetGuiSettings() {
  // The start-at-login switch shows what is registered: the stored flag, which start-up makes
  // the service follow (syncStartupState), or, with no document to follow, the service's own
  // state, which start-up then leaves alone.
  auto loaded = loadPersistentStore();
  if (!loaded) return GuiSettings{startup_->isEnabled(), true, utf8Text(logsFolder()), "auto"};
  GuiSettings settings = std::move(loaded->Settings);
  if (settings.LogDir.empty()) settings.LogDir = utf8Text(logsFolder());
  if (settings.ThemeMode.empty()) settings.ThemeMode = "auto";
  // Both flags off is what a document written before these settings existed holds: client
  // states are remembered by default. Start at login stays as stored, since that is what
  // start-up registers.
  if (!settings.StartupEnabled && !settings.RememberClientState) {
    settings.RememberClientState = true;
  }
  return settings;
}

Error AppSettings::SaveGuiSettings(GuiSettings settings) {
  std::lock_guard lock(storeMu());
  // A damaged file is kept aside by loadForUpdateLocked; the hook puts the working list of
  // profiles back into the rebuilt document.
  DocumentForUpdate update = loadForUpdateLocked();
  const bool storedStartup = update.document.Settings.StartupEnabled;

  if (settings.LogDir.empty()) settings.LogDir = utf8Text(logsFolder());
  const bool startupEnabled = settings.StartupEnabled;
  update.document.Settings = std::move(settings);
  Error saved = savePersistentStoreLocked(update.document);
  if (update.rebuilt && rebuiltHook_) rebuiltHook_();
  // Settings that were not stored are not in effect: the page is told, and the service is
  // left alone, as the next start would bring it back in line with the stored flag anyway.
  if (saved) return saved;

  // Only a change of the stored choice reaches the service: the service's own state is
  // brought in line at the next start by syncStartupState.
  if (startupEnabled == storedStartup) return Error();
  if (Error err = startup_->setEnabled(startupEnabled)) {
    appLog().Error("设置开机启动失败", {{"enabled", startupEnabled}, {"err", err}});
    return Error::Message("设置开机启动失败: " + err.message());
  }
  appLog().Info("开机启动设置已应用", {{"enabled", startupEnabled}});
  return Error();
}

std::string AppSettings::GetDefaultLogDir() {
  const auto base = platform::userConfigDir();
  return utf8Text((base ? *base : std::filesystem::path(".")) / "vxc" / "logs");
}

Result<std::string> AppSettings::SelectDirectory() {
  appLog().Info("SelectDirectory 被调用");
  auto loaded = loadPersistentStore();
  std::string start = loaded ? loaded->Settings.LogDir : std::string();
  appLog().Info("默认目录", {{"dir", start}});

  if (!picker_) {
    Error err = Error::Message("没有可用的目录选择对话框");
    appLog().Error("打开目录选择对话框失败", {{"err", err}});
    return err;
  }
  const FolderDialogRequest request{"选择日志目录", std::move(start), true, false};
  auto chosen = picker_(request);
  if (!chosen) {
    appLog().Error("打开目录选择对话框失败", {{"err", chosen.error()}});
    return chosen.error();
  }
  if (chosen->empty()) return std::string();
  std::string dir = std::move(chosen->front());
  appLog().Info("用户选择的目录", {{"dir", dir}});
  return dir;
}

void syncStartupState(platform::StartupService& startup) {
  auto loaded = loadPersistentStore();
  if (!loaded) return;
  const bool stored = loaded->Settings.StartupEnabled;
  if (startup.isEnabled() == stored) return;
  if (Error err = startup.setEnabled(stored)) {
    appLog().Error("同步开机启动失败", {{"enabled", stored}, {"err", err}});
  }
}

}  // namespace vex

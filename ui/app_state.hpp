// The view state the pages share and the actions of the shell, the frame and the settings
// page: the current page, the settings as shown and edited, the theme, the update check and
// install, and the one pending notice. Everything here runs on the UI thread; background jobs
// come back to it through queued calls.
#pragma once

#include "common/version.hpp"
#include "ui/backend.hpp"
#include "ui/background.hpp"
#include "ui/clients_model.hpp"
#include "ui/folder_picker.hpp"
#include "ui/language.hpp"
#include "ui/logs_model.hpp"
#include "ui/shell_prompts.hpp"
#include "ui/theme.hpp"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace vex {

class DesktopPlatform;

// Waits and hooks the shell sets; tests shorten the waits and watch the hooks.
struct AppStateOptions {
  int persistDelayMs = 600;   // after a start or stop, until the states are stored
  int relaunchDelayMs = 800;  // after an installed update, until the relaunch
  QString projectUrl;
  // Asks the application to quit and start again (after an update).
  std::function<void()> relaunch;
};

class AppState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("owned by the application")
  Q_PROPERTY(int page READ page NOTIFY pageChanged)
  Q_PROPERTY(QString version READ version CONSTANT)
  Q_PROPERTY(vex::Theme* theme READ theme CONSTANT)
  Q_PROPERTY(vex::ClientsModel* clients READ clients CONSTANT)
  Q_PROPERTY(vex::LogsModel* logs READ logs CONSTANT)
  Q_PROPERTY(vex::FolderPickerBridge* folderPicker READ folderPicker CONSTANT)
  Q_PROPERTY(vex::ShellPrompts* prompts READ prompts CONSTANT)
  Q_PROPERTY(
      bool themeMenuOpen READ themeMenuOpen WRITE setThemeMenuOpen NOTIFY themeMenuOpenChanged)
  Q_PROPERTY(bool startupEnabled READ startupEnabled NOTIFY settingsChanged)
  Q_PROPERTY(bool rememberClientState READ rememberClientState NOTIFY settingsChanged)
  Q_PROPERTY(QString logDir READ logDir NOTIFY settingsChanged)
  Q_PROPERTY(QString themeMode READ themeMode NOTIFY settingsChanged)
  Q_PROPERTY(QString language READ language NOTIFY settingsChanged)
  Q_PROPERTY(int languageIndex READ languageIndex NOTIFY settingsChanged)
  Q_PROPERTY(QStringList languageLabels READ languageLabels NOTIFY languageChanged)
  Q_PROPERTY(bool hasUpdateInfo READ hasUpdateInfo NOTIFY updateChanged)
  Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY updateChanged)
  Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY updateChanged)
  Q_PROPERTY(QString releaseNotes READ releaseNotes NOTIFY updateChanged)
  Q_PROPERTY(bool checkingUpdate READ checkingUpdate NOTIFY updateChanged)
  Q_PROPERTY(bool updating READ updating NOTIFY updateChanged)
  Q_PROPERTY(QString updateDescription READ updateDescription NOTIFY updateChanged)

 public:
  AppState(Backend& backend, DesktopPlatform& platform, AppStateOptions options = {},
           QObject* parent = nullptr);
  ~AppState() override;

  Backend& backend() { return backend_; }

  int page() const { return page_; }
  QString version() const {
    return QString::fromLatin1(kAppVersion.data(), static_cast<qsizetype>(kAppVersion.size()));
  }
  Theme* theme() { return &theme_; }
  ClientsModel* clients() { return clients_; }
  LogsModel* logs() { return logs_; }
  bool themeMenuOpen() const { return themeMenuOpen_; }
  void setThemeMenuOpen(bool open);
  const GuiSettings& settings() const { return settings_; }
  bool startupEnabled() const { return settings_.StartupEnabled; }
  bool rememberClientState() const { return settings_.RememberClientState; }
  QString logDir() const { return QString::fromStdString(settings_.LogDir); }
  QString themeMode() const { return QString::fromStdString(settings_.ThemeMode); }
  QString language() const { return QString::fromStdString(settings_.Language); }
  // The language setting's options: following the system, Chinese, English (each language
  // named in itself), and the one chosen.
  QStringList languageLabels() const;
  int languageIndex() const;
  bool hasUpdateInfo() const { return updateInfo_.has_value(); }
  bool updateAvailable() const { return updateInfo_ && updateInfo_->UpdateAvailable; }
  QString latestVersion() const;
  QString releaseNotes() const;
  bool checkingUpdate() const { return checkingUpdate_; }
  bool updating() const { return updating_; }
  QString updateDescription() const;
  const std::optional<UpdateInfo>& updateInfo() const { return updateInfo_; }

  // The pending notice. A later notice before the next turn of the event loop replaces an
  // earlier one; each is then posted once through noticePosted.
  void setNotice(const QString& text, const QString& type);

  // Start-up steps, in the order the shell calls them.
  void loadUISettings();
  void applyThemeMode();
  // Installs the translators for the language setting and has every view read its texts again.
  void applyLanguage();
  void loadProfiles();
  void restoreClientStates();

  // The frame.
  Q_INVOKABLE void navigate(int page);
  Q_INVOKABLE void setThemeMode(const QString& mode);
  Q_INVOKABLE void openProjectPage();
  // The folder the log files go to: the stored setting, or the default when none is stored.
  QString logFolder();
  Q_INVOKABLE QUrl logFolderUrl() { return QUrl::fromLocalFile(logFolder()); }
  // Where an export is offered to go: "vxc-logs-<date>-<time>.txt" in the log folder.
  Q_INVOKABLE QUrl logExportSuggestion();
  Q_INVOKABLE void openLogFolder();

  // Shared by the pages.
  // A fresh snapshot for the pages; a profile that has connected since its state was stored
  // has its state stored again.
  Q_INVOKABLE void refreshFromBackend();
  void persistClientStates();
  // The refresh after a start or stop, and the states it shows stored.
  void refreshAndPersistClientStates();
  bool saveSettings();
  void setSystemDark(bool dark);

  // The settings page.
  Q_INVOKABLE void setStartupEnabled(bool on);
  Q_INVOKABLE void setRememberClientState(bool on);
  Q_INVOKABLE void saveSettingsClicked();
  Q_INVOKABLE void resetSettings();
  // The language setting by option index: stored and applied at once.
  Q_INVOKABLE void selectLanguage(int index);
  // "浏览...": the core's folder picker on a background task, over the page's dialog.
  Q_INVOKABLE void selectLogDir();
  // The folder picker's outcome: a chosen folder, an empty text when cancelled, or an error.
  Q_INVOKABLE void logDirChosen(const QString& path, const QString& error = {});
  FolderPickerBridge* folderPicker() { return folderPicker_; }
  ShellPrompts* prompts() { return prompts_; }
  Q_INVOKABLE void checkUpdate(bool silent);
  Q_INVOKABLE void startUpdate();

  const AppStateOptions& options() const { return options_; }

 signals:
  void pageChanged();
  void themeMenuOpenChanged();
  void settingsChanged();
  void updateChanged();
  // New translators are installed: the QML engine has to translate its bindings again.
  void languageChanged();
  void noticePosted(const QString& text, const QString& type);

 private:
  // Opens an address with the desktop's handler, off the UI thread (it may start a program).
  void openInBackground(const QString& url);
  void postNotice();
  void refreshViews();
  // What to install instead, for a program a package manager owns (updateInfo_ says so).
  QString packageManagedText() const;

  Backend& backend_;
  DesktopPlatform& platform_;
  AppStateOptions options_;
  Theme theme_;
  Language language_;
  ClientsModel* clients_;
  LogsModel* logs_;
  FolderPickerBridge* folderPicker_;
  ShellPrompts* prompts_;
  int page_ = 0;
  bool themeMenuOpen_ = false;
  GuiSettings settings_;
  // The run states as last read or stored (client id -> status).
  std::map<std::string, std::string> storedStates_;
  std::optional<UpdateInfo> updateInfo_;
  bool checkingUpdate_ = false;
  bool updating_ = false;
  QString notice_;
  QString noticeType_;
  bool noticeScheduled_ = false;
  // Last, so that it goes first: the jobs still running end before the rest of this goes.
  BackgroundJobs jobs_{this};
};

}  // namespace vex

class QQmlEngine;
class QJSEngine;

namespace vex {

// The application state as the QML singleton "Ui": how list delegates, which cannot see the
// ids of the file around them, reach the state. Each engine gets the AppState set on it with
// setUiState before anything is loaded.
class UiContext : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Ui)
  QML_SINGLETON
  Q_PROPERTY(vex::AppState* app READ app CONSTANT)
  Q_PROPERTY(vex::Theme* theme READ theme CONSTANT)

 public:
  explicit UiContext(AppState* app) : app_(app) {}
  static UiContext* create(QQmlEngine* engine, QJSEngine*);
  static void setUiState(QQmlEngine& engine, AppState* app);
  AppState* app() const { return app_; }
  Theme* theme() const { return app_ ? app_->theme() : nullptr; }

 private:
  AppState* app_;
};

}  // namespace vex

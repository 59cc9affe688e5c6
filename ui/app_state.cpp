// The shared view state and the actions of the shell, the frame and the settings page.
#include "ui/app_state.hpp"

#include "ui/clients_model.hpp"
#include "ui/core_texts.hpp"
#include "ui/logs_model.hpp"
#include "ui/platform/desktop_platform.hpp"

#include <QDateTime>
#include <QDir>
#include <QTimer>

#include <algorithm>

namespace vex {
namespace {

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

// Both models are built from a reference to this object while it is still being constructed, then
// adopted as children in the body, so QObject ownership deletes them.
AppState::AppState(Backend& backend, DesktopPlatform& platform, AppStateOptions options,
                   QObject* parent)
    : QObject(parent),
      backend_(backend),
      platform_(platform),
      options_(std::move(options)),
      clients_(new ClientsModel(*this)),
      logs_(new LogsModel(*this)),
      folderPicker_(new FolderPickerBridge(this)),
      prompts_(new ShellPrompts(*this)) {
  clients_->setParent(this);
  logs_->setParent(this);
  backend_.setFolderPicker(folderPicker_->picker());
  settings_.ThemeMode = "auto";
  // Resets, inserts, removals, moves and edits arrive as separate signals; dropping one of these
  // connections would leave the logs model unaware of that kind of change.
  connect(clients_, &QAbstractItemModel::modelReset, logs_, &LogsModel::clientsChanged);
  connect(clients_, &QAbstractItemModel::rowsInserted, logs_, &LogsModel::clientsChanged);
  connect(clients_, &QAbstractItemModel::rowsRemoved, logs_, &LogsModel::clientsChanged);
  connect(clients_, &QAbstractItemModel::rowsMoved, logs_, &LogsModel::clientsChanged);
  connect(clients_, &QAbstractItemModel::dataChanged, logs_, &LogsModel::clientsChanged);
  connect(&platform_, &DesktopPlatform::systemThemeChanged, this,
          [this] { setSystemDark(platform_.systemPrefersDark()); });
  // After sleep the sessions check their paths at once (the checks are quick system calls).
  connect(&platform_, &DesktopPlatform::resumed, this, [this] { backend_.networkChanged(); });
}

AppState::~AppState() {
  // The backend must let go of the picker before the bridge behind it is deleted, or a later
  // directory request would call into a dead object.
  backend_.setFolderPicker({});
  // A job waiting in the picker gets its answer before the jobs are waited for.
  delete folderPicker_;
}

void AppState::setThemeMenuOpen(bool open) {
  if (open == themeMenuOpen_) return;
  themeMenuOpen_ = open;
  emit themeMenuOpenChanged();
}

QString AppState::latestVersion() const {
  return updateInfo_ ? qs(updateInfo_->LatestVersion) : QString();
}

QString AppState::releaseNotes() const {
  if (!updateInfo_ || !updateInfo_->UpdateAvailable || updateInfo_->ReleaseNotes.empty()) {
    return {};
  }
  return qs(backend_.cleanReleaseNotes(updateInfo_->ReleaseNotes));
}

// Needs updateInfo_ to be set, which both callers check first. Passing both values in one arg()
// call fills the placeholders in a single pass, so a "%2" inside the first value is left as text.
QString AppState::packageManagedText() const {
  QString text = tr("此程序由软件包 %1 安装，不会自行替换；请用软件包管理器安装 %2")
                     .arg(qs(updateInfo_->ManagedBy), qs(updateInfo_->AssetName));
  if (!updateInfo_->DownloadURL.empty()) text += tr("，下载地址: ") + qs(updateInfo_->DownloadURL);
  return text;
}

// Work in progress is tested before any stored result: during a second check the text says that it
// is checking, even if updateInfo_ still holds an answer from the first.
QString AppState::updateDescription() const {
  if (updating_) return tr("正在下载更新...");
  if (checkingUpdate_) return tr("正在检查更新...");
  if (updateInfo_ && updateInfo_->UpdateAvailable) {
    QString text = tr("发现新版本 v%1（当前 v%2）")
                       .arg(qs(updateInfo_->LatestVersion), qs(updateInfo_->CurrentVersion));
    // A package manager owns the program: say what to install instead of offering to replace it.
    if (!updateInfo_->ManagedBy.empty()) text += u'。' + packageManagedText();
    return text;
  }
  if (updateInfo_) return tr("已是最新版本 v%1").arg(qs(updateInfo_->CurrentVersion));
  return tr("启动时自动检查更新");
}

// Posting waits for the event loop, and calls made before then overwrite each other: an error
// followed at once by a success shows the success alone. A call with empty text withdraws a notice
// that is still waiting.
void AppState::setNotice(const QString& text, const QString& type) {
  notice_ = text;
  noticeType_ = type;
  if (noticeScheduled_) return;
  noticeScheduled_ = true;
  QTimer::singleShot(0, this, &AppState::postNotice);
}

void AppState::postNotice() {
  // The flag is cleared and the texts are taken out before the signal, so a slot that calls
  // setNotice() schedules a fresh notice instead of losing it.
  noticeScheduled_ = false;
  if (notice_.isEmpty()) return;
  const QString text = std::exchange(notice_, {});
  const QString type = std::exchange(noticeType_, {});
  emit noticePosted(text, type);
}

// Replaces settings_ with the stored values after repairing them: a failed read gives the
// defaults, an empty log folder the default one, and theme and language pass through their
// validators. Repairs stay in memory until the next saveSettings(). The theme is not applied here;
// applyThemeMode() does that.
void AppState::loadUISettings() {
  auto [settings, error] = backend_.GetGuiSettings();
  if (error) settings = {true, true, backend_.GetDefaultLogDir(), "auto"};
  if (settings.LogDir.empty()) settings.LogDir = backend_.GetDefaultLogDir();
  settings.ThemeMode = validThemeMode(qs(settings.ThemeMode)).toStdString();
  settings.Language = validLanguage(qs(settings.Language)).toStdString();
  settings_ = std::move(settings);
  emit settingsChanged();
  applyLanguage();
  prompts_->load();
}

// The translation is switched first, because everything after it rebuilds or re-reads text.
// updateChanged is emitted although no update state changed: updateDescription() builds its text
// with tr() on each call and has to be read again.
void AppState::applyLanguage() {
  language_.apply(language());
  clients_->retranslate();
  logs_->retranslate();
  emit updateChanged();
  emit languageChanged();
}

namespace {
// The stored values of the language setting, in the order of its options.
const QString kLanguages[] = {QString(), QStringLiteral("zh"), QStringLiteral("en")};
}  // namespace

QStringList AppState::languageLabels() const {
  return {tr("跟随系统"), QStringLiteral("中文"), QStringLiteral("English")};
}

// A language missing from the array is shown as the first option, 0.
int AppState::languageIndex() const {
  const auto at = std::find(std::begin(kLanguages), std::end(kLanguages), language());
  return at == std::end(kLanguages) ? 0 : static_cast<int>(at - std::begin(kLanguages));
}

void AppState::selectLanguage(int index) {
  // With three languages, indexes 0 to 2 pass; -1 or 3 is ignored.
  if (index < 0 || index >= static_cast<int>(std::size(kLanguages))) return;
  if (kLanguages[index] == language()) return;
  settings_.Language = kLanguages[index].toStdString();
  emit settingsChanged();
  saveSettings();
  applyLanguage();
}

void AppState::applyThemeMode() {
  // The system preference goes in before the mode, so a mode that follows the system starts from
  // the current value.
  theme_.setSystemDark(platform_.systemPrefersDark());
  theme_.setMode(qs(settings_.ThemeMode));
}

void AppState::setSystemDark(bool dark) {
  theme_.setSystemDark(dark);
}

void AppState::loadProfiles() {
  clients_->replace(backend_.GetShortcuts());
}

// Needs the settings and the profiles loaded first: it reads RememberClientState and walks the
// client list. Only profiles whose id was stored as "connected" are switched on; a profile with no
// stored entry is left alone.
void AppState::restoreClientStates() {
  if (!settings_.RememberClientState) return;
  auto [states, error] = backend_.GetClientStates();
  if (error) return;
  // Kept even when empty, since refreshFromBackend() compares against it to decide whether a
  // connection is new.
  storedStates_ = states;
  if (states.empty()) return;
  for (const ShortClient& client : clients_->clients()) {
    auto found = states.find(clientIdOf(client));
    if (found == states.end() || found->second != "connected") continue;
    (void)backend_.ToggleClient(client.Name, client.Addr, client.Key, client.TLS, true);
  }
}

void AppState::persistClientStates() {
  if (!settings_.RememberClientState) return;
  std::map<std::string, std::string> states;
  for (const ShortClient& client : clients_->clients()) states[clientIdOf(client)] = client.Status;
  // Copied before the map is moved into the backend call below, and updated whatever that call
  // returns.
  storedStates_ = states;
  // A damaged data file was rebuilt around the profiles; the settings go back in too.
  if (backend_.SaveClientStates(std::move(states))) saveSettings();
}

void AppState::navigate(int page) {
  if (page == page_) return;
  page_ = page;
  // refreshViews() skips the logs while another page is showing, so they are brought up to date on
  // entering, before pageChanged is announced.
  if (page_ == 1) logs_->refreshLogs();
  emit pageChanged();
}

void AppState::setThemeMode(const QString& mode) {
  // Comes before the equality check, so picking the mode already in use still closes the menu.
  setThemeMenuOpen(false);
  if (mode.toStdString() == settings_.ThemeMode) return;
  settings_.ThemeMode = mode.toStdString();
  emit settingsChanged();
  applyThemeMode();
  saveSettings();
}

void AppState::openProjectPage() {
  if (options_.projectUrl.isEmpty()) return;
  openInBackground(options_.projectUrl);
}

void AppState::openInBackground(const QString& url) {
  // The job captures the platform pointer and its own copy of the URL, not this object. The 0 it
  // returns only gives the empty completion callback an argument.
  DesktopPlatform* platform = &platform_;
  jobs_.run(
      [platform, url] {
        platform->openUrl(url);
        return 0;
      },
      [](int) {});
}

// Asks the backend instead of reading settings_, which can hold a folder whose save failed.
QString AppState::logFolder() {
  auto [stored, error] = backend_.GetGuiSettings();
  if (!error && !stored.LogDir.empty()) return qs(stored.LogDir);
  return qs(backend_.GetDefaultLogDir());
}

QUrl AppState::logExportSuggestion() {
  // Local time down to the second: an export at 14:05:09 gets a name ending in "-140509.txt".
  const QString name = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  return QUrl::fromLocalFile(
      QDir(logFolder()).filePath(QStringLiteral("vxc-logs-%1.txt").arg(name)));
}

void AppState::openLogFolder() {
  openInBackground(logFolderUrl().toString());
}

void AppState::refreshViews() {
  clients_->replace(backend_.snapshotShortcuts());
  if (page_ == 1) logs_->refreshLogs();
}

void AppState::refreshFromBackend() {
  refreshViews();
  // A profile that connected after its state was stored (it was still connecting then, or its
  // key was fixed in the edit dialog, which gives it a new id) is remembered as connected.
  const bool newlyConnected =
      std::any_of(clients_->clients().begin(), clients_->clients().end(), [this](const auto& c) {
        if (c.Status != "connected") return false;
        auto stored = storedStates_.find(clientIdOf(c));
        return stored == storedStates_.end() || stored->second != "connected";
      });
  if (newlyConnected) persistClientStates();
}

// Saves without comparing, so states other than "connected" are recorded too.
void AppState::refreshAndPersistClientStates() {
  refreshViews();
  persistClientStates();
}

// A failed save keeps the new values in settings_ and posts the error itself. Callers post their
// success text only on true; otherwise it would replace the waiting error notice.
bool AppState::saveSettings() {
  if (settings_.LogDir.empty()) {
    settings_.LogDir = backend_.GetDefaultLogDir();
    emit settingsChanged();
  }
  if (Error error = backend_.SaveGuiSettings(settings_)) {
    setNotice(tr("保存设置失败: ") + coreText(error.message()), QStringLiteral("error"));
    return false;
  }
  return true;
}

void AppState::setStartupEnabled(bool on) {
  settings_.StartupEnabled = on;
  emit settingsChanged();
  saveSettings();
}

void AppState::setRememberClientState(bool on) {
  settings_.RememberClientState = on;
  emit settingsChanged();
  saveSettings();
}

void AppState::saveSettingsClicked() {
  if (saveSettings()) setNotice(tr("设置已保存"), QStringLiteral("success"));
}

void AppState::resetSettings() {
  // Language is not among the four values and falls back to its default, hence applyLanguage()
  // below as well as the theme.
  settings_ = {true, true, backend_.GetDefaultLogDir(), "auto"};
  emit settingsChanged();
  applyThemeMode();
  applyLanguage();
  if (saveSettings()) setNotice(tr("已重置为默认值"), QStringLiteral("success"));
}

void AppState::selectLogDir() {
  Backend* backend = &backend_;
  // Choosing a folder can wait on the user, so it runs as a job and the result comes back through
  // logDirChosen().
  jobs_.run([backend] { return backend->SelectDirectory(); },
            [this](Outcome<std::string> chosen) {
              logDirChosen(qs(chosen.value), chosen.error ? qs(chosen.error.message()) : QString());
            });
}

void AppState::logDirChosen(const QString& path, const QString& error) {
  if (!error.isEmpty()) {
    setNotice(tr("选择目录失败: ") + coreText(error.toStdString()), QStringLiteral("error"));
    return;
  }
  // An empty path without an error means nothing was chosen; the current folder stays.
  if (path.isEmpty()) return;
  settings_.LogDir = path.toStdString();
  emit settingsChanged();
  if (saveSettings()) setNotice(tr("日志目录已更新"), QStringLiteral("success"));
}

// Refuses to start during another check or an update. `silent` holds back the notices only: the
// state and updateChanged follow the same course. A failed check keeps the updateInfo_ of an
// earlier one.
void AppState::checkUpdate(bool silent) {
  if (checkingUpdate_ || updating_) return;
  checkingUpdate_ = true;
  emit updateChanged();
  Backend* backend = &backend_;
  jobs_.run([backend] { return backend->CheckForUpdate(); },
            [this, silent](Outcome<UpdateInfo> outcome) {
              // Cleared before updateChanged on both paths, because updateDescription() would
              // otherwise still report a running check.
              checkingUpdate_ = false;
              if (outcome.error) {
                emit updateChanged();
                if (!silent) {
                  setNotice(tr("检查更新失败: ") + coreText(outcome.error.message()),
                            QStringLiteral("error"));
                }
                return;
              }
              updateInfo_ = std::move(outcome.value);
              emit updateChanged();
              if (silent) return;
              if (updateInfo_->UpdateAvailable) {
                setNotice(tr("发现新版本 v%1").arg(qs(updateInfo_->LatestVersion)),
                          QStringLiteral("success"));
              } else {
                setNotice(tr("当前已是最新版本"), QStringLiteral("success"));
              }
            });
}

void AppState::startUpdate() {
  if (updating_) return;
  if (!updateAvailable()) {
    setNotice(tr("当前没有可用的更新"), QStringLiteral("info"));
    return;
  }
  // Reading updateInfo_ here relies on the updateAvailable() check above. A packaged program gets
  // instructions instead of a download, and updating_ stays false.
  if (!updateInfo_->ManagedBy.empty()) {
    setNotice(packageManagedText(), QStringLiteral("info"));
    return;
  }
  updating_ = true;
  emit updateChanged();
  Backend* backend = &backend_;
  jobs_.run(
      [backend] {
        Error error = backend->DownloadAndInstallUpdate();
        return error;
      },
      [this](Error error) {
        updating_ = false;
        emit updateChanged();
        if (error) {
          setNotice(tr("更新失败: ") + coreText(error.message()), QStringLiteral("error"));
          return;
        }
        // The timer is bound to this object, so the relaunch is dropped if the state is destroyed
        // during the delay. Without a relaunch callback nothing further happens.
        QTimer::singleShot(options_.relaunchDelayMs, this, [this] {
          if (options_.relaunch) options_.relaunch();
        });
      });
}

}  // namespace vex

#include <QQmlEngine>

namespace vex {

// setUiState() must have run on this engine first; without the property the cast yields a null
// AppState.
UiContext* UiContext::create(QQmlEngine* engine, QJSEngine*) {
  // The engine owns the singleton it is given and deletes it with itself.
  return new UiContext(engine->property("vexUiState").value<AppState*>());
}

void UiContext::setUiState(QQmlEngine& engine, AppState* app) {
  // Only the pointer is stored: the engine does not own the AppState, which has to outlive its use
  // from QML.
  engine.setProperty("vexUiState", QVariant::fromValue(app));
}

}  // namespace vex

// The application shell. Everything runs on the UI thread; the start-at-login sync and the
// update check are background jobs that report back through queued calls.
#include "ui/shell.hpp"

#include "app/app_log.hpp"
#include "ui/clients_model.hpp"
#include "ui/icon_provider.hpp"
#include "ui/logs_model.hpp"
#include "ui/platform/desktop_platform.hpp"
#include "ui/platform/instance_socket.hpp"
#include "ui/window_edges.hpp"

#include <QApplication>
#include <QIcon>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QPixmap>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSystemTrayIcon>

namespace vex {

Shell::Shell(Backend& backend, DesktopPlatform& platform, ShellOptions options)
    : backend_(backend), platform_(platform), options_(std::move(options)) {
  if (!options_.app.relaunch) options_.app.relaunch = [this] { relaunch(); };
  state_ = std::make_unique<AppState>(backend_, platform_, options_.app);
  refreshTimer_.setInterval(options_.refreshIntervalMs);
  ShellPrompts* prompts = state_->prompts();
  connect(prompts, &ShellPrompts::quitConfirmed, this, [this] {
    setQuitting();
    QMetaObject::invokeMethod(this, &Shell::requestQuit, Qt::QueuedConnection);
  });
  // The confirmation is drawn in the window: bring it up from the tray.
  connect(prompts, &ShellPrompts::quitConfirmChanged, this, [this, prompts] {
    if (prompts->quitConfirmOpen()) showMainWindow();
  });
  connect(prompts, &ShellPrompts::trayHintRequested, this,
          [this](const QString& title, const QString& text) {
            if (tray_) tray_->showMessage(title, text, QSystemTrayIcon::Information, 6000);
          });
  connect(&refreshTimer_, &QTimer::timeout, this, &Shell::refreshTick);
}

Shell::~Shell() {
  // The window and its bindings go before the state they read; it must not call back into
  // this shell while it is being destroyed.
  if (window_) window_->removeEventFilter(this);
  refreshTimer_.stop();
  engine_.reset();
}

bool Shell::claimInstance(const QString& key) {
  if (key.isEmpty()) {
    appLog().Warn("单实例套接字没有安全的位置，不做单实例检查");
    return true;
  }
  switch (platform::instanceEndpointOwner(key)) {
    case platform::EndpointOwner::Ours:
      if (handOverToRunningInstance(key)) return false;
      break;
    case platform::EndpointOwner::Foreign:
      // Never talk to it: whoever made it is not this user. It is removed below, which the
      // private folder it sits in allows.
      appLog().Warn("单实例套接字不属于当前用户，已忽略", {{"path", key.toStdString()}});
      break;
    case platform::EndpointOwner::None:
      break;
  }
  // Nobody of ours answers: whatever is left there belongs to an instance that crashed, or to
  // someone else.
  QLocalServer::removeServer(key);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(key)) {
    appLog().Warn("单实例监听失败", {{"err", server_->errorString().toStdString()}});
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      if (!platform::peerIsSameUser(socket->socketDescriptor())) {
        appLog().Warn("拒绝其他用户的单实例连接");
        socket->abort();
        socket->deleteLater();
        continue;
      }
      appLog().Info("另一个实例已启动，显示主窗口");
      showMainWindow();
      emit shownOnRequest();
    }
  });
  return true;
}

bool Shell::handOverToRunningInstance(const QString& key) {
  QLocalSocket running;
  running.connectToServer(key);
  if (!running.waitForConnected(1000)) return false;
  if (!platform::peerIsSameUser(running.socketDescriptor())) {
    running.abort();
    return false;
  }
  // The arguments of this start are of no use to the running instance: asking it to show
  // itself is the whole message.
  running.write("show\n");
  running.waitForBytesWritten(1000);
  running.disconnectFromServer();
  return true;
}

void Shell::startup() {
  backend_.initAppLogger();
  Backend* backend = &backend_;
  jobs_.run(
      [backend] {
        backend->syncStartupState();
        return 0;
      },
      [](int) {});
  AppState& app = *state_;
  app.loadUISettings();
  const QImage icon = applicationIcon();
  app.applyThemeMode();
  app.loadProfiles();
  app.restoreClientStates();

  engine_ = std::make_unique<QQmlApplicationEngine>();
  engine_->addImageProvider(QStringLiteral("icon"), new IconProvider);
  UiContext::setUiState(*engine_, &app);
  engine_->setInitialProperties({{QStringLiteral("app"), QVariant::fromValue(&app)},
                                 {QStringLiteral("hasIcon"), !icon.isNull()}});
  engine_->load(QUrl(QStringLiteral("qrc:/Vex/qml/Main.qml")));
  if (!engine_->rootObjects().isEmpty()) {
    window_ = qobject_cast<QQuickWindow*>(engine_->rootObjects().constFirst());
  }
  if (!window_) {
    appLog().Error("主窗口创建失败");
    return;
  }
  window_->installEventFilter(this);
  connect(&app, &AppState::languageChanged, this, &Shell::retranslate);
  edges_ = new WindowEdgeResizer(window_, this);
  if (!icon.isNull()) {
    window_->setIcon(QIcon(QPixmap::fromImage(icon)));
    QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon)));
  }
  window_->show();
  startTray();
  app.checkUpdate(true);
  refreshTimer_.start();
}

void Shell::startTray() {
  menu_ = std::make_unique<QMenu>();
  showAction_ = menu_->addAction(QString(), this, &Shell::showMainWindow);
  quitAction_ = menu_->addAction(QString(), this, &Shell::quitFromTray);
  translateTray();
  // Without a system tray the application runs without the icon: closing the window still
  // hides it, and starting the program again brings it back.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  tray_ = new QSystemTrayIcon(QIcon(QPixmap::fromImage(applicationIcon())), this);
  translateTray();
  // No context menu is attached: the menu is popped up by hand on a right click only, so a
  // left click never opens it.
  connect(tray_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
              showMainWindow();
            } else if (reason == QSystemTrayIcon::Context) {
              menu_->popup(QCursor::pos());
            }
          });
  tray_->show();
}

void Shell::translateTray() {
  showAction_->setText(tr("显示"));
  quitAction_->setText(tr("退出"));
  if (tray_) tray_->setToolTip(tr("VEX 客户端"));
}

void Shell::retranslate() {
  if (engine_) engine_->retranslate();
  if (menu_) translateTray();
}

void Shell::showMainWindow() {
  if (isQuitting() || !window_) return;
  if (window_->windowState() & Qt::WindowMinimized) window_->showNormal();
  window_->show();
  window_->raise();
  window_->requestActivate();
}

void Shell::applicationStateChanged(Qt::ApplicationState state) {
  if (state != Qt::ApplicationActive || !window_ || window_->isVisible()) return;
  // Popping up the tray's menu, or any other window of ours taking the focus, is no request
  // to see the main window.
  const bool menuOpen =
      QApplication::activePopupWidget() != nullptr || (menu_ && menu_->isVisible());
  QWindow* focused = QGuiApplication::focusWindow();
  if (menuOpen || (focused && focused != window_)) return;
  showMainWindow();
}

void Shell::setQuitting() {
  std::lock_guard lock(quittingMu_);
  quitting_ = true;
}

void Shell::clearQuitting() {
  std::lock_guard lock(quittingMu_);
  quitting_ = false;
}

bool Shell::isQuitting() {
  std::lock_guard lock(quittingMu_);
  return quitting_;
}

void Shell::quitFromTray() {
  state_->prompts()->askQuit();
}

void Shell::requestQuit() {
  setQuitting();
  // The window is closed first, with the flag set so that it really closes; when something
  // keeps it open the quit is cancelled and the close button goes back to hiding it.
  if (window_) window_->close();
  if (window_ && window_->isVisible()) {
    clearQuitting();
    relaunch_ = false;
    return;
  }
  QCoreApplication::quit();
}

void Shell::relaunch() {
  relaunch_ = true;
  requestQuit();
}

void Shell::finished() {
  refreshTimer_.stop();
  backend_.closeAllLogStores();
}

bool Shell::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_) {
    if (event->type() == QEvent::Close && !isQuitting()) {
      // The close button hides the window to the tray; the clients go on running.
      event->ignore();
      QMetaObject::invokeMethod(window_, &QWindow::hide, Qt::QueuedConnection);
      state_->prompts()->windowHiddenToTray();
      return true;
    }
    if (event->type() == QEvent::Show) {
      QMetaObject::invokeMethod(state_.get(), &AppState::refreshFromBackend, Qt::QueuedConnection);
    }
  }
  return QObject::eventFilter(watched, event);
}

void Shell::refreshTick() {
  if (isQuitting() || !window_) {
    refreshTimer_.stop();
    return;
  }
  if (!window_->isVisible()) return;
  ++refreshes_;
  state_->refreshFromBackend();
}

}  // namespace vex

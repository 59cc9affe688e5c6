// The application shell: the single-instance hand-off, the start-up sequence, the main window
// that hides on close, the tray icon and its menu, the quitting flag and the refresh loop.
#pragma once

#include "ui/app_state.hpp"
#include "ui/background.hpp"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

#include <memory>
#include <mutex>

class QAction;
class QLocalServer;
class QMenu;
class QQmlApplicationEngine;
class QSystemTrayIcon;

namespace vex {

class DesktopPlatform;
class WindowEdgeResizer;

struct ShellOptions {
  int refreshIntervalMs = 1000;
  AppStateOptions app;
};

class Shell : public QObject {
  Q_OBJECT
 public:
  Shell(Backend& backend, DesktopPlatform& platform, ShellOptions options = {});
  ~Shell() override;

  // Takes the single-instance lock under `key` (a socket path; empty: no lock). False when
  // another instance of this user holds it; that instance has then been asked to show its
  // window. A socket of another user is never spoken to, and connections from other users
  // are refused.
  bool claimInstance(const QString& key);

  // The start-up sequence; the window is visible afterwards.
  void startup();

  void showMainWindow();
  // The application became active: with no window of it visible, the main window is shown.
  // The tray's menu popping up also makes the application active; that shows nothing.
  void applicationStateChanged(Qt::ApplicationState state);
  void setQuitting();
  void clearQuitting();
  bool isQuitting();

  // The tray menu's two actions. "退出" asks first while tunnels are connected.
  void quitFromTray();
  // Closes the window and ends the event loop; when something keeps the window open, the quit
  // is cancelled and the quitting flag cleared again.
  void requestQuit();
  // Quit, then start the program again once the event loop has ended.
  void relaunch();
  bool relaunchRequested() const { return relaunch_; }

  // After the event loop: closes the per-profile log stores.
  void finished();

  AppState& state() { return *state_; }
  QQuickWindow* window() { return window_; }
  QQmlApplicationEngine* engine() { return engine_.get(); }
  QSystemTrayIcon* tray() { return tray_; }
  // The tray's pop-up menu (made even when there is no system tray to show it in).
  QMenu* trayMenu() { return menu_.get(); }
  // Resizes the frameless window by its edges (made with the window).
  WindowEdgeResizer* edgeResizer() { return edges_; }
  // How many refresh ticks found the window visible and refreshed.
  int refreshCount() const { return refreshes_; }

 signals:
  void shownOnRequest();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void startTray();
  void translateTray();
  // The window's and the tray's texts in the language just installed.
  void retranslate();
  void refreshTick();
  // Asks the instance listening on `key` to show its window; false when no instance of this
  // user answers.
  bool handOverToRunningInstance(const QString& key);

  Backend& backend_;
  DesktopPlatform& platform_;
  ShellOptions options_;
  std::unique_ptr<AppState> state_;
  std::unique_ptr<QQmlApplicationEngine> engine_;
  QPointer<QQuickWindow> window_;
  QSystemTrayIcon* tray_ = nullptr;
  std::unique_ptr<QMenu> menu_;
  QAction* showAction_ = nullptr;
  QAction* quitAction_ = nullptr;
  QLocalServer* server_ = nullptr;
  WindowEdgeResizer* edges_ = nullptr;
  QTimer refreshTimer_;
  int refreshes_ = 0;
  bool relaunch_ = false;

  std::mutex quittingMu_;
  bool quitting_ = false;  // guarded by quittingMu_
  // Last, so that it goes first: the jobs still running end before the rest of this goes.
  BackgroundJobs jobs_{this};
};

}  // namespace vex

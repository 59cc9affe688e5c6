// The shell's prompts that the user can outgrow: the one-time hint that the closed window
// keeps running in the tray, and the confirmation of "退出" while tunnels are connected, with
// its "不再询问". What was seen or turned off is kept in the data file.
#pragma once

#include "app/ui_notices.hpp"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace vex {

class AppState;

class ShellPrompts : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("owned by the application")
  Q_PROPERTY(bool quitConfirmOpen READ quitConfirmOpen NOTIFY quitConfirmChanged)
  Q_PROPERTY(QString quitConfirmText READ quitConfirmText NOTIFY quitConfirmChanged)

 public:
  explicit ShellPrompts(AppState& app);

  // Reads what the user has already seen (at start-up).
  void load();

  bool quitConfirmOpen() const { return quitConfirmOpen_; }
  QString quitConfirmText() const { return quitConfirmText_; }

  // The window was closed to the tray: the first time ever, the hint is asked for.
  void windowHiddenToTray();
  // "退出": quits at once unless tunnels are connected and the user still wants to be asked,
  // in which case the confirmation opens.
  Q_INVOKABLE void askQuit();
  // The confirmation's answer; "不再询问" is kept only with a confirmed quit.
  Q_INVOKABLE void closeQuitConfirm(bool quit, bool dontAskAgain);

 signals:
  void trayHintRequested(const QString& title, const QString& text);
  void quitConfirmChanged();
  void quitConfirmed();

 private:
  void save();

  AppState& app_;
  UiNotices notices_;
  bool quitConfirmOpen_ = false;
  QString quitConfirmText_;
};

}  // namespace vex

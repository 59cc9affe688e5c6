// What the desktop shell needs of the operating system: the system's colour scheme and its
// changes, the machine waking from sleep, opening an address in the default browser, and the
// key of the single-instance hand-off. One implementation per operating system
// (desktop_platform_<os>.cpp, chosen by the build) and a dummy for tests.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace vex {

class DesktopPlatform : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // Whether the system asks applications for a dark look right now.
  virtual bool systemPrefersDark() = 0;
  // Starts the default browser on `url`; returns at once, never waits for the browser.
  virtual void openUrl(const QString& url) = 0;
  // The name of the local socket that makes one instance per user: on Linux a path in the
  // user's private runtime folder. Empty when there is no safe place for it; the application
  // then runs without the hand-off.
  virtual QString instanceKey() = 0;

 signals:
  // The system's colour scheme may have changed; read systemPrefersDark() again.
  void systemThemeChanged();
  // The machine woke from sleep: connections made before it may have lost their path.
  void resumed();
};

std::unique_ptr<DesktopPlatform> makeDesktopPlatform();

// For tests: a scheme set by hand, a recorded list of opened addresses, a given key.
class DummyDesktopPlatform final : public DesktopPlatform {
  Q_OBJECT
 public:
  explicit DummyDesktopPlatform(QString key = QStringLiteral("vex-desktop-test"))
      : key_(std::move(key)) {}
  bool systemPrefersDark() override { return dark_; }
  void openUrl(const QString& url) override { opened.push_back(url); }
  QString instanceKey() override { return key_; }
  void setDark(bool dark) {
    dark_ = dark;
    emit systemThemeChanged();
  }
  void wake() { emit resumed(); }
  QStringList opened;

 private:
  QString key_;
  bool dark_ = false;
};

}  // namespace vex

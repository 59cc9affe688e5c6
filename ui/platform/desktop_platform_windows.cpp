// Windows: the colour scheme is the personalisation value AppsUseLightTheme (0 means dark);
// Qt repaints with a new palette when the user switches it, which is the change signal. The
// browser opens through the shell.
#include "ui/platform/desktop_platform.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QSettings>

#include <windows.h>

namespace vex {
namespace {

class WindowsDesktopPlatform final : public DesktopPlatform {
  Q_OBJECT
 public:
  WindowsDesktopPlatform() {
    // The platform theme installs a new palette when the system's scheme changes.
    qGuiApp->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange) {
      emit systemThemeChanged();
    }
    return DesktopPlatform::eventFilter(watched, event);
  }

  bool systemPrefersDark() override {
    QSettings personalize(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                       "Themes\\Personalize"),
        QSettings::NativeFormat);
    return personalize.value(QStringLiteral("AppsUseLightTheme"), 1).toInt() == 0;
  }

  void openUrl(const QString& url) override {
    ::ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t*>(url.utf16()), nullptr,
                    nullptr, SW_SHOWNORMAL);
  }

  QString instanceKey() override {
    wchar_t name[256];
    DWORD size = 256;
    QString user = ::GetUserNameW(name, &size) ? QString::fromWCharArray(name) : QString();
    return QStringLiteral("vex-desktop-") + user;
  }
};

}  // namespace

std::unique_ptr<DesktopPlatform> makeDesktopPlatform() {
  return std::make_unique<WindowsDesktopPlatform>();
}

}  // namespace vex

#include "desktop_platform_windows.moc"

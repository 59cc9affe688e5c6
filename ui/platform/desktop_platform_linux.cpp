// Linux: the colour scheme comes from the desktop portal's "color-scheme" setting over D-Bus
// (1 dark, 2 light), followed live through its SettingChanged signal; without a portal answer
// (or without D-Bus) the application palette tells, as the platform theme sets it. Waking
// from sleep is logind's PrepareForSleep(false) on the system bus, where there is one. The
// browser is xdg-open, started detached. The single-instance socket sits in the runtime folder.
#include "ui/platform/desktop_platform.hpp"

#include "ui/platform/instance_socket.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QProcess>
#include <QStandardPaths>

#ifdef VEX_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#endif

namespace vex {
namespace {

constexpr auto kPortalService = "org.freedesktop.portal.Desktop";
constexpr auto kPortalPath = "/org/freedesktop/portal/desktop";
constexpr auto kPortalSettings = "org.freedesktop.portal.Settings";
constexpr auto kAppearance = "org.freedesktop.appearance";
constexpr auto kLogindService = "org.freedesktop.login1";
constexpr auto kLogindPath = "/org/freedesktop/login1";
constexpr auto kLogindManager = "org.freedesktop.login1.Manager";

bool paletteIsDark() {
  const QPalette palette = QGuiApplication::palette();
  return palette.color(QPalette::Window).lightness() <
         palette.color(QPalette::WindowText).lightness();
}

class LinuxDesktopPlatform final : public DesktopPlatform {
  Q_OBJECT
 public:
  LinuxDesktopPlatform() {
#ifdef VEX_HAVE_QTDBUS
    QDBusConnection::sessionBus().connect(kPortalService, kPortalPath, kPortalSettings,
                                          "SettingChanged", this,
                                          SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    QDBusConnection::systemBus().connect(kLogindService, kLogindPath, kLogindManager,
                                         "PrepareForSleep", this, SLOT(onPrepareForSleep(bool)));
#endif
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
    switch (portalScheme()) {
      case 1:
        return true;
      case 2:
        return false;
      default:
        return paletteIsDark();
    }
  }

  void openUrl(const QString& url) override {
    QProcess::startDetached(QStringLiteral("xdg-open"), {url});
  }

  // The socket lives in the per-user runtime folder (XDG_RUNTIME_DIR, or the private
  // fallback Qt makes), never in the shared temporary folder, where another user could take
  // the name first. A runtime folder that is not this user's alone gives no key.
  QString instanceKey() override {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!platform::isPrivateFolder(folder)) return {};
    return folder + QStringLiteral("/vex-desktop");
  }

 private slots:
#ifdef VEX_HAVE_QTDBUS
  void onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value) {
    if (ns != QLatin1String(kAppearance) || key != u"color-scheme") return;
    bool ok = false;
    const int scheme = value.variant().toInt(&ok);
    cachedScheme_ = ok ? scheme : 0;
    emit systemThemeChanged();
  }
  // True before the machine sleeps, false once it has woken.
  void onPrepareForSleep(bool sleeping) {
    if (!sleeping) emit resumed();
  }
#endif

 private:
  // 0 no preference (or no portal), 1 dark, 2 light.
  int portalScheme() {
#ifdef VEX_HAVE_QTDBUS
    if (cachedScheme_ < 0) {
      cachedScheme_ = 0;
      QDBusMessage call =
          QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, "Read");
      call << QString::fromLatin1(kAppearance) << QStringLiteral("color-scheme");
      // A short limit: a missing portal must not hold up the first frame.
      QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 500);
      if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        // The answer is a variant holding a variant holding the number.
        QVariant value = reply.arguments().first();
        while (value.canConvert<QDBusVariant>() &&
               value.userType() == qMetaTypeId<QDBusVariant>()) {
          value = value.value<QDBusVariant>().variant();
        }
        bool ok = false;
        const int scheme = value.toInt(&ok);
        if (ok) cachedScheme_ = scheme;
      }
    }
    return cachedScheme_;
#else
    return 0;
#endif
  }

  int cachedScheme_ = -1;
};

}  // namespace

std::unique_ptr<DesktopPlatform> makeDesktopPlatform() {
  return std::make_unique<LinuxDesktopPlatform>();
}

}  // namespace vex

#include "desktop_platform_linux.moc"

// vex-desktop: the desktop client. One instance per user and configuration folder; a second
// start brings the running instance's window forward and ends at once.
#include "app/app_log.hpp"
#include "app/data_file.hpp"
#include "common/version.hpp"
#include "ui/backend.hpp"
#include "ui/platform/desktop_platform.hpp"
#include "ui/shell.hpp"

#include <QApplication>
#include <QCryptographicHash>
#include <QProcess>
#include <QQuickWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef VEX_PROJECT_URL
#define VEX_PROJECT_URL ""
#endif

void qml_register_types_Vex();

int main(int argc, char* argv[]) {
  // Answered before Qt starts, so it works without a display.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n", vex::versionText("vex-desktop").c_str());
    return 0;
  }
  QApplication::setApplicationVersion(QString::fromLatin1(
      vex::kAppVersion.data(), static_cast<qsizetype>(vex::kAppVersion.size())));
  QApplication::setApplicationName(QStringLiteral("vex-desktop"));
  // The installed desktop entry's name, which Wayland compositors match the window to.
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.orvane.vex"));
  QApplication application(argc, argv);
  // The window stays alive hidden in the tray; closing it must not end the application.
  QApplication::setQuitOnLastWindowClosed(false);
  qml_register_types_Vex();

  auto platform = vex::makeDesktopPlatform();
  const QByteArray folder = QString::fromStdString(vex::configFolder().string()).toUtf8();
  const QString base = platform->instanceKey();
  const QString key =
      base.isEmpty()
          ? QString()
          : base + u'-' +
                QString::fromLatin1(
                    QCryptographicHash::hash(folder, QCryptographicHash::Sha1).toHex().left(8));

  auto backend = vex::makeCoreBackend();
  vex::ShellOptions options;
  options.app.projectUrl = QStringLiteral(VEX_PROJECT_URL);
  vex::Shell shell(*backend, *platform, options);
  if (!shell.claimInstance(key)) return 0;

  QObject::connect(&application, &QGuiApplication::applicationStateChanged, &shell,
                   &vex::Shell::applicationStateChanged);
  QTimer::singleShot(0, &shell, &vex::Shell::startup);
  const int status = QApplication::exec();
  shell.finished();
  int exitStatus = 0;
  if (status != 0) {
    vex::appLog().Error("事件循环失败", {{"status", std::to_string(status)}});
    exitStatus = 1;
  } else if (shell.relaunchRequested()) {
    QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
  }
  // The process ends here, with the sessions still open (their connections close with it). A
  // background job still waiting (an update check can wait out its time limit) must not hold
  // up the exit, and no engine task may run into the destruction of static objects.
  std::fflush(nullptr);
  std::_Exit(exitStatus);
}

// The entry point of the desktop tests: a QApplication on the offscreen platform, with the
// runtime and cache folders in a private temporary folder, then every test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>

void qml_register_types_Vex();

int main(int argc, char* argv[]) {
  QTemporaryDir scratch;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QDir(scratch.path()).mkpath(QStringLiteral("runtime"));
  QFile::setPermissions(scratch.path() + QStringLiteral("/runtime"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", (scratch.path() + QStringLiteral("/runtime")).toLocal8Bit());
  qputenv("XDG_CACHE_HOME", (scratch.path() + QStringLiteral("/cache")).toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (scratch.path() + QStringLiteral("/config")).toLocal8Bit());
  // No session bus: the desktop portal never answers, whatever machine the tests run on.
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  qml_register_types_Vex();
  // Following the system gives the Chinese texts the tests expect, whatever the machine's locale.
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  return RUN_ALL_TESTS();
}

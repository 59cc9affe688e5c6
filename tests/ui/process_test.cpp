// The desktop application as separate processes and against a real server: a second start
// hands over to the first and ends, another user's socket at the instance name does not stop
// a start, and a profile pasted, started, watched in the logs and
// stopped through the window reaches vxc-testserver and back.
#include "fake_backend.hpp"
#include "quick_items.hpp"
#include "ui/platform/desktop_platform.hpp"
#include "ui/shell.hpp"

#include <gtest/gtest.h>

#include <QLocalServer>
#include <QProcess>
#include <QQuickItem>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace vex {
namespace {

QProcessEnvironment desktopEnvironment(const QTemporaryDir& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
  QDir(home.path()).mkpath(QStringLiteral("runtime"));
  QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
  return env;
}

TEST(DesktopProcess, ASecondStartShowsTheFirstWindowAndEnds) {
  QTemporaryDir home;
  QProcess first;
  first.setProcessEnvironment(desktopEnvironment(home));
  first.start(QStringLiteral(VEX_DESKTOP_PATH), {});
  ASSERT_TRUE(first.waitForStarted(5000));
  // The application log is opened at start-up, after the instance lock is taken.
  const QString guiLog = home.filePath(QStringLiteral("config/vxc/logs/vxc-gui.log"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(guiLog); }, 10000));

  QProcess second;
  second.setProcessEnvironment(desktopEnvironment(home));
  second.start(QStringLiteral(VEX_DESKTOP_PATH), {QStringLiteral("--ignored")});
  ASSERT_TRUE(second.waitForFinished(10000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);

  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QFile log(guiLog);
        return log.open(QIODevice::ReadOnly) &&
               log.readAll().contains("另一个实例已启动，显示主窗口");
      },
      10000));
  EXPECT_EQ(first.state(), QProcess::Running);
  first.terminate();
  EXPECT_TRUE(first.waitForFinished(10000));
}

TEST(DesktopProcess, AnotherUsersSocketAtTheInstanceNameDoesNotStopTheStart) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  QTemporaryDir home;
  const QProcessEnvironment env = desktopEnvironment(home);
  const QDir runtime(home.filePath(QStringLiteral("runtime")));
  // A first start shows where the instance socket lives.
  QString name;
  {
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(VEX_DESKTOP_PATH), {});
    ASSERT_TRUE(first.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          const QStringList found =
              runtime.entryList({QStringLiteral("vex-desktop-*")}, QDir::System | QDir::Files);
          if (!found.isEmpty()) name = found.first();
          return !name.isEmpty();
        },
        10000));
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10000));
  }
  // Another user listens there first.
  const QString path = runtime.filePath(name);
  QFile::remove(path);
  QLocalServer squatter;
  ASSERT_TRUE(squatter.listen(path));
  ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);

  const QString guiLog = home.filePath(QStringLiteral("config/vxc/logs/vxc-gui.log"));
  QFile::remove(guiLog);  // the first start's
  QProcess victim;
  victim.setProcessEnvironment(env);
  victim.start(QStringLiteral(VEX_DESKTOP_PATH), {});
  ASSERT_TRUE(victim.waitForStarted(5000));
  // It says why it ignores the socket (before its log files open, so on standard error) and
  // goes on to start: the start-up opens the application log.
  QByteArray said;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        said += victim.readAllStandardError();
        return said.contains("单实例套接字不属于当前用户");
      },
      10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(guiLog); }, 10000));
  EXPECT_FALSE(victim.waitForFinished(500));
  EXPECT_EQ(victim.state(), QProcess::Running);
  EXPECT_FALSE(squatter.hasPendingConnections());
  victim.terminate();
  EXPECT_TRUE(victim.waitForFinished(10000));
}

quint16 freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

class EndToEnd : public ::testing::Test {
 protected:
  void TearDown() override {
    shell.reset();
    if (server.state() != QProcess::NotRunning) {
      server.terminate();
      server.waitForFinished(5000);
    }
  }

  QQuickItem* item(const QString& name) {
    return test::findItem(shell->window()->contentItem(), name);
  }
  void click(QQuickItem* target) {
    ASSERT_NE(target, nullptr);
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(shell->window(), Qt::LeftButton, {}, centre.toPoint());
  }
  QString statusOf(int row) {
    ClientsModel& clients = *shell->state().clients();
    return clients.data(clients.index(row), ClientsModel::StatusTextRole).toString();
  }

  QProcess server;
  std::unique_ptr<Backend> backend;
  DummyDesktopPlatform platform;
  std::unique_ptr<Shell> shell;
};

TEST_F(EndToEnd, PasteConnectStartWatchTheLogAndStop) {
  const QString bridge = QStringLiteral("127.0.0.1:%1").arg(freePort());
  server.start(
      QStringLiteral(VEX_TESTSERVER_PATH),
      {QStringLiteral("--bridge"), bridge, QStringLiteral("--vkey"), QStringLiteral("e2e-key")});
  ASSERT_TRUE(server.waitForStarted(5000));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return server.readAllStandardOutput().contains("ready"); }, 10000));

  backend = makeCoreBackend();
  shell = std::make_unique<Shell>(*backend, platform);
  shell->startup();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(shell->window()));
  ClientsModel& clients = *shell->state().clients();
  ASSERT_EQ(clients.count(), 0);

  // Paste the command into the input and press "连接".
  const QString command =
      QString::fromLatin1(QByteArray("vex:e2e|" + bridge.toLatin1() + "|e2e-key|false").toBase64());
  click(item(QStringLiteral("commandInput")));
  for (QChar c : QStringLiteral("  ") + command + QStringLiteral(" ")) {
    QTest::keyClick(shell->window(), c.toLatin1());
  }
  EXPECT_EQ(clients.command().trimmed(), command);
  click(item(QStringLiteral("connectButton")));
  ASSERT_EQ(clients.count(), 1);
  EXPECT_EQ(statusOf(0), "已停止");

  // Flip the card's switch; the client connects within two seconds.
  QTest::qWait(50);  // the new card is laid out
  click(item(QStringLiteral("switch:e2e")));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        shell->state().refreshFromBackend();
        return statusOf(0) == "已连接";
      },
      2000));

  // The logs page, narrowed to the profile, shows the connection.
  shell->state().navigate(1);
  LogsModel& logs = *shell->state().logs();
  ASSERT_EQ(logs.filterLabels().size(), 2);
  logs.selectFilter(logs.filterLabels()[1]);
  auto logged = [&] {
    shell->state().refreshFromBackend();
    for (int row = 0; row < logs.count(); ++row) {
      if (logs.data(logs.index(row), LogsModel::MessageRole)
              .toString()
              .contains("Successful connection with server")) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(QTest::qWaitFor(logged, 5000));

  // Back to the card, switch it off.
  shell->state().navigate(0);
  QTest::qWait(50);
  click(item(QStringLiteral("switch:e2e")));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        shell->state().refreshFromBackend();
        return statusOf(0) == "已停止";
      },
      5000));
}

}  // namespace
}  // namespace vex

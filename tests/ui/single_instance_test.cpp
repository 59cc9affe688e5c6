// The single-instance hand-off keeps to this user's processes: a socket or file that another
// user put where the socket belongs never stops the start (and is never told to show a
// window), and a connection from another user to the listening instance is refused. Both need
// a second user, which only root can play (as "nobody").
#include "fake_backend.hpp"
#include "ui/platform/desktop_platform.hpp"
#include "ui/shell.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vex {
namespace {

constexpr uid_t kNobody = 65534;

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    ASSERT_TRUE(folder.isValid());
    path = folder.filePath(QStringLiteral("vex-desktop-test"));
  }

  // A local client of our own: true when the shell took the connection as a hand-off.
  bool handOverReaches(Shell& shell) {
    QSignalSpy shown(&shell, &Shell::shownOnRequest);
    QLocalSocket client;
    client.connectToServer(path);
    if (!client.waitForConnected(1000)) return false;
    client.write("show\n");
    client.waitForBytesWritten(1000);
    return QTest::qWaitFor([&] { return !shown.isEmpty(); }, 2000);
  }

  QTemporaryDir folder;
  QString path;
  test::FakeBackend backend;
  DummyDesktopPlatform platform;
};

TEST_F(SingleInstance, WhatAnotherUserLeftAtTheSocketPathDoesNotStopTheStart) {
  enum class Squat { ListeningSocket, PlainFile };
  for (Squat squat : {Squat::ListeningSocket, Squat::PlainFile}) {
    SCOPED_TRACE(squat == Squat::ListeningSocket ? "listening socket" : "plain file");
    QFile::remove(path);
    QLocalServer squatter;
    if (squat == Squat::ListeningSocket) {
      ASSERT_TRUE(squatter.listen(path));
    } else {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);

    Shell shell(backend, platform);
    EXPECT_TRUE(shell.claimInstance(path));
    QTest::qWait(50);
    EXPECT_FALSE(squatter.hasPendingConnections());
    EXPECT_TRUE(handOverReaches(shell));
  }
}

TEST_F(SingleInstance, TheListeningInstanceRefusesAnotherUser) {
  // The folder must let the other user reach the socket for this test; the real one is the
  // user's private runtime folder, which keeps them out before any connection is made.
  ASSERT_TRUE(QFile::setPermissions(
      folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                         QFileDevice::ExeGroup | QFileDevice::ExeOther));
  Shell shell(backend, platform);
  ASSERT_TRUE(shell.claimInstance(path));
  ::chmod(QFile::encodeName(path).constData(), 0777);
  QSignalSpy shown(&shell, &Shell::shownOnRequest);

  const QByteArray socketPath = QFile::encodeName(path);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only async-signal-safe calls in the child of a threaded process.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length =
        std::min(static_cast<std::size_t>(socketPath.size()), sizeof address.sun_path - 1);
    for (std::size_t i = 0; i < length; ++i) address.sun_path[i] = socketPath.constData()[i];
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
    if (::write(fd, "show\n", 5) != 5) ::_exit(4);
    ::close(fd);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_TRUE(QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 5000));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  QTest::qWait(50);
  EXPECT_TRUE(shown.isEmpty());
  EXPECT_TRUE(handOverReaches(shell));
}

}  // namespace
}  // namespace vex

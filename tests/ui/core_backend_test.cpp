// The desktop views over the real application core, in a configuration folder of the test's
// own: what the views save must never cost the user a profile or a setting, and a setting the
// page reports as applied is applied.
#include "app/data_file.hpp"
#include "app/run_log.hpp"
#include "ui/app_state.hpp"
#include "ui/backend.hpp"
#include "ui/platform/desktop_platform.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>

namespace vex {
namespace {

namespace fs = std::filesystem;

class OverRealCore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    overrideConfigFolder(folder.path().toStdString());
  }
  void TearDown() override { overrideConfigFolder({}); }

  static void writeDataFile(const std::string& text) {
    std::ofstream(getStoragePath(), std::ios::binary | std::ios::trunc) << text;
  }

  // One start of the application's core and view state, as the shell makes them.
  struct Start {
    Start() : backend(makeCoreBackend()), app(*backend, platform, options()) {
      app.loadUISettings();
      app.loadProfiles();
      app.restoreClientStates();
    }
    static AppStateOptions options() {
      AppStateOptions o;
      o.persistDelayMs = 10;
      return o;
    }
    DummyDesktopPlatform platform;
    std::unique_ptr<Backend> backend;
    AppState app;
  };

  QTemporaryDir folder;
};

TEST_F(OverRealCore, ARunStateSaveOverADamagedFileKeepsEveryProfileAndSetting) {
  PersistentStore document;
  // Port 1 on loopback refuses: the profile only ever tries to connect.
  document.Shortcuts = std::vector<ShortClient>{{"one", "127.0.0.1:1", "k1", false, false, "", ""},
                                                {"two", "127.0.0.1:1", "k2", true, false, "", ""}};
  document.Settings = GuiSettings{true, true, (folder.path() + "/logs").toStdString(), "dark"};
  writeDataFile(encodePersistentStore(document));
  {
    Start first;
    ASSERT_EQ(first.app.clients()->count(), 2);
    writeDataFile("{ damaged");
    first.app.clients()->toggleClient(0, true);
    ASSERT_TRUE(QTest::qWaitFor([] { return loadPersistentStore().ok(); }, 5000));
    first.app.clients()->toggleClient(0, false);
    QTest::qWait(50);  // the stop's state save
  }
  Start second;
  ASSERT_EQ(second.app.clients()->count(), 2);
  EXPECT_EQ(second.app.clients()->clients()[1].Key, "k2");
  EXPECT_EQ(second.app.themeMode(), "dark");
  EXPECT_EQ(second.app.logDir(), folder.path() + "/logs");
}

TEST_F(OverRealCore, ANewLogFolderIsWrittenToAtOnce) {
  Start start;
  start.backend->initAppLogger();
  const QString moved = folder.filePath(QStringLiteral("moved-logs"));
  start.app.logDirChosen(moved);
  ASSERT_EQ(start.app.logDir(), moved);
  appendRunMessage("info", "after the folder changed");
  QFile runLog(moved + QStringLiteral("/vxc-client.log"));
  ASSERT_TRUE(runLog.open(QIODevice::ReadOnly));
  EXPECT_TRUE(runLog.readAll().contains("after the folder changed"));
}

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(OverRealCore, TheFolderPickerStartsAtTheStoredFolderAndItsStepsAreLogged) {
  const QString stored = folder.filePath(QStringLiteral("stored-logs"));
  PersistentStore document;
  document.Settings = GuiSettings{false, true, stored.toStdString(), "auto"};
  writeDataFile(encodePersistentStore(document));
  Start start;
  start.backend->initAppLogger();
  FolderPickerBridge& picker = *start.app.folderPicker();
  const QString chosen = folder.filePath(QStringLiteral("chosen-logs"));
  QUrl startedAt;
  auto answer = QObject::connect(&picker, &FolderPickerBridge::openRequested, &picker,
                                 [&](const QString&, const QUrl& startFolder) {
                                   startedAt = startFolder;
                                   picker.accept(QUrl::fromLocalFile(chosen));
                                 });
  start.app.selectLogDir();
  ASSERT_TRUE(QTest::qWaitFor([&] { return start.app.logDir() == chosen; }, 5000));
  EXPECT_EQ(startedAt.toLocalFile(), stored);
  const QByteArray records = readAll(stored + QStringLiteral("/vxc-gui.log"));
  for (const char* record : {"\"SelectDirectory 被调用\"", "\"默认目录\"", "\"用户选择的目录\""}) {
    EXPECT_TRUE(records.contains(record)) << record << "\n" << records.toStdString();
  }
  EXPECT_TRUE(records.contains(("\"dir\":\"" + chosen + "\"").toUtf8()));

  // Without a dialog to open, the page is told and the failure is recorded.
  QObject::disconnect(answer);
  QTest::qWait(20);  // the notice of the change above goes out first
  QStringList notices;
  QObject::connect(&start.app, &AppState::noticePosted,
                   [&](const QString& text, const QString&) { notices << text; });
  start.app.selectLogDir();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.isEmpty(); }, 5000));
  EXPECT_EQ(notices, QStringList{QStringLiteral("选择目录失败: 没有可用的目录选择对话框")});
  EXPECT_TRUE(
      readAll(chosen + QStringLiteral("/vxc-gui.log")).contains("\"打开目录选择对话框失败\""));
}

}  // namespace
}  // namespace vex

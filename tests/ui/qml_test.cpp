// The QML views in the running shell against a scripted core: every file loads and binds
// without a warning, each page is drawn in both themes (screenshots in build/screenshots/ to
// look at), and the window, tray actions and refresh loop behave as a tray application must.
#include "app/log_text.hpp"
#include "fake_backend.hpp"
#include "quick_items.hpp"
#include "ui/platform/desktop_platform.hpp"
#include "ui/qt_translations.hpp"
#include "ui/shell.hpp"
#include "ui/window_edges.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QMenu>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <mutex>

namespace vex {
namespace {

using test::FakeBackend;

// Every message Qt and QML write while a test runs.
std::mutex messagesMu;
// Guarded by messagesMu because Qt calls a message handler on whichever thread logs. The fixture's
// constructor empties the list and TearDown reads it, so what is found there belongs to the test
// that just ran.
QStringList messages;

void recordMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
  // Debug and info output is dropped, so a warning or anything graver from Qt or QML is what fails
  // a test.
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  // The offscreen platform cannot stack windows; showing the window asks it to anyway.
  if (text == u"This plugin does not support raise()") return;
  // Nor can it grab the keyboard for a pop-up menu.
  if (text == u"This plugin does not support grabbing the keyboard") return;
  // The lock is taken after the filters, so dropped messages cost no locking.
  std::lock_guard lock(messagesMu);
  messages << text;
}

class Views : public ::testing::Test {
 protected:
  // Leftovers are cleared before the handler goes in, otherwise a warning from the previous test's
  // teardown would count against this one. The stored settings fix the theme to "light", so the
  // first screenshots don't depend on the system's scheme, and remembering client states is on.
  Views() {
    {
      std::lock_guard lock(messagesMu);
      messages.clear();
    }
    previous_ = qInstallMessageHandler(recordMessage);
    backend.storedSettings = GuiSettings{true, true, "/home/user/.config/vxc/logs", "light"};
  }
  ~Views() override {
    // The shell goes while the recorder is still installed, so messages written during its
    // destruction don't reach the previous handler. TearDown has made its check by then, and the
    // next fixture clears the list.
    shell.reset();
    qInstallMessageHandler(previous_);
  }

  void TearDown() override {
    // Posted events are delivered first, so a warning raised by work still queued counts against
    // the test that queued it.
    QCoreApplication::processEvents();
    std::lock_guard lock(messagesMu);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
  }

  // The backend has to be scripted before this call when the first page should show the data. A
  // failed ASSERT here ends this helper and marks the test failed, but control still returns to
  // the test body. The 20 ms persist delay keeps the delayed storing of client states short.
  void startShell(int refreshMs = 1000) {
    ShellOptions options;
    options.refreshIntervalMs = refreshMs;
    options.app.persistDelayMs = 20;
    shell = std::make_unique<Shell>(backend, platform, options);
    shell->startup();
    ASSERT_NE(shell->window(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shell->window()));
  }

  // Searches the QObject ownership tree by object name. The result is null both when nothing has
  // that name and when the object is not a T, which is why the callers assert on it before use.
  template <class T = QObject>
  T* find(const char* name) {
    return shell->window()->findChild<T*>(QString::fromLatin1(name));
  }
  // Also finds the items that repeaters and views make.
  QQuickItem* item(const std::string& name) {
    // The walk starts at the window's content item and is depth first, so with two items of the
    // same name the first one met wins.
    return test::findItem(shell->window()->contentItem(), QString::fromStdString(name));
  }

  // The picture is not compared with anything: the test fails when grabbing or saving fails, or
  // when drawing the page wrote a warning. Saving overwrites the file of the same name, so each
  // caller needs a name of its own.
  void screenshot(const char* name) {
    QTest::qWait(30);  // let bindings, layouts and image requests settle
    const QImage image = shell->window()->grabWindow();
    ASSERT_FALSE(image.isNull());
    QDir().mkpath(QStringLiteral(VEX_SCREENSHOT_DIR));
    ASSERT_TRUE(image.save(QStringLiteral(VEX_SCREENSHOT_DIR "/%1.png").arg(name)));
  }

  void setTheme(const char* mode) { shell->state().setThemeMode(mode); }

  // The maps are keyed by "address|key", exactly as the profiles spell them; a key that differs by
  // one character leaves its card stopped. The set covers a connected TLS profile with a pinned
  // certificate, one retrying after a refused connection, one without a name, and one that is
  // stopped.
  void sampleProfiles() {
    backend.profiles = {
        FakeBackend::profile("家里 NAS", "nas.example.com:8024", "3f9a2c7e1b", true),
        FakeBackend::profile("office", "10.0.0.2:8024", "a1b2c3d4e5"),
        FakeBackend::profile("", "203.0.113.7:8024", "k9"),
        FakeBackend::profile("测试机", "test.example.org:9000", "77aa88bb")};
    backend.profiles[0].CertFingerprint = "SHA256:fv6Zyx8b6SRkOk0dEQHZcuUtmQw6iSEAMH7qH5j+LuA";
    backend.status["nas.example.com:8024|3f9a2c7e1b"] = "connected";
    backend.status["10.0.0.2:8024|a1b2c3d4e5"] = "connecting";
    backend.errors["10.0.0.2:8024|a1b2c3d4e5"] = "连接服务器失败，正在重新连接...";
    backend.failures["10.0.0.2:8024|a1b2c3d4e5"] = FailureKind::refused;
    // The fields are bytes in and out, the two rates, the open streams and the seconds connected:
    // 5 MiB in, 320 KiB out, 48 KiB/s and 2 KiB/s, 3 streams, and 3725 s, which is 1 h 2 min 5 s.
    backend.traffic["nas.example.com:8024|3f9a2c7e1b"] = {5u << 20, 320u << 10, 48u << 10,
                                                          2u << 10, 3,          3725};
  }

  // Lines are tied to a profile by the tag computed from its id, so the ids must match those in
  // sampleProfiles. The four entries cover the four types, and the last has no tag, so it belongs
  // to no profile.
  void sampleLogs() {
    const std::string tag = profileTag("nas.example.com:8024|3f9a2c7e1b");
    backend.runLog = {
        {"2025/03/07 09:05:01",
         "[" + tag + "] The version of client is 0.26.41, the core version of client is 0.26.0",
         "info", ""},
        {"2025/03/07 09:05:02",
         "[" + tag + "] Successful connection with server nas.example.com:8024", "success", ""},
        {"2025/03/07 09:05:07",
         "[" + profileTag("10.0.0.2:8024|a1b2c3d4e5") +
             "] The connection server failed and will be reconnected in five seconds, error dial "
             "tcp 10.0.0.2:8024: connect: connection refused",
         "error", ""},
        {"2025/03/07 09:05:09", "客户端连接中断，正在重试", "warning", ""},
    };
  }

  // The shell is built with references to the backend and the platform, so both are declared
  // before it and outlive it.
  FakeBackend backend;
  DummyDesktopPlatform platform;
  std::unique_ptr<Shell> shell;

 private:
  QtMessageHandler previous_ = nullptr;
};

TEST_F(Views, EveryPageInBothThemes) {
  sampleProfiles();
  sampleLogs();
  UpdateInfo info;
  info.CurrentVersion = "0.26.41";
  info.LatestVersion = "0.26.42";
  info.UpdateAvailable = true;
  info.ReleaseNotes = "修复重连后日志重复的问题\n提升大量连接时的吞吐";
  // Set before the shell starts, because the startup itself runs the update check; the test never
  // asks for one.
  backend.setUpdate({info, {}});
  startShell();
  // The check finishes in the background. Waiting for it here puts the badge and the release notes
  // into every screenshot below.
  ASSERT_TRUE(QTest::qWaitFor([&] { return shell->state().updateAvailable(); }, 5000));
  AppState& app = shell->state();
  for (const char* mode : {"light", "dark"}) {
    setTheme(mode);
    app.navigate(0);
    screenshot((std::string("clients-") + mode).c_str());
    app.navigate(1);
    screenshot((std::string("logs-") + mode).c_str());
    app.navigate(2);
    screenshot((std::string("settings-") + mode).c_str());
  }
  auto* badge = find<QQuickItem>("updateBadge");
  ASSERT_NE(badge, nullptr);
  EXPECT_TRUE(badge->isVisible());
}

TEST_F(Views, EmptyStatesAndOverlays) {
  startShell();
  AppState& app = shell->state();
  screenshot("clients-empty-light");
  app.navigate(1);
  setTheme("dark");
  screenshot("logs-empty-dark");
  app.navigate(0);
  setTheme("light");

  // The menu is opened twice because choosing a mode closes it, and that is asserted between the
  // two pictures.
  app.setThemeMenuOpen(true);
  screenshot("theme-menu-light");
  app.setThemeMode("dark");
  EXPECT_FALSE(app.themeMenuOpen());
  app.setThemeMenuOpen(true);
  screenshot("theme-menu-dark");
  app.setThemeMenuOpen(false);

  ClientsModel& clients = *app.clients();
  setTheme("light");
  clients.openAddDialog();
  QTest::qWait(30);
  auto* nameField = find<QQuickItem>("nameField");
  ASSERT_NE(nameField, nullptr);
  // The add dialog must put the cursor in the name field by itself, so that the user can type at
  // once.
  EXPECT_TRUE(nameField->hasActiveFocus());
  clients.setManualName("test");
  // Submitted with a name but no address, so the dialog stays open and the picture shows it with
  // its error. The second submit, with address and key filled in, closes it.
  clients.submitManualAdd();
  screenshot("add-dialog-light");
  clients.setManualAddr("127.0.0.1:8024");
  clients.setManualKey("3f9a2c7e1b");
  clients.submitManualAdd();
  EXPECT_FALSE(clients.manualOpen());

  setTheme("dark");
  // Row 0 is the profile added through the dialog above, the only one there, so confirming the
  // removal must leave none.
  clients.askRemove(0);
  screenshot("delete-confirm-dark");
  clients.closeConfirm(true);
  EXPECT_EQ(clients.count(), 0);
}

// Whether `inner` lies within `outer` horizontally, in scene coordinates.
bool withinHorizontally(QQuickItem* inner, QQuickItem* outer) {
  // Both rectangles are mapped to the scene because the items sit at different depths, where their
  // own x values can't be compared.
  const QRectF a = inner->mapRectToScene(QRectF(0, 0, inner->width(), inner->height()));
  const QRectF b = outer->mapRectToScene(QRectF(0, 0, outer->width(), outer->height()));
  // Half a pixel of slack on each side absorbs fractional layout: an outer item from 100 to 400
  // accepts an inner one from 99.5 to 400.5.
  return a.left() >= b.left() - 0.5 && a.right() <= b.right() + 0.5;
}

// A name of 40 characters and an address of 55 are wider than a card's row, so a layout that grew
// with its text would push the buttons out of the card or the card out of its column.
TEST_F(Views, CardsKeepToTheirCellOfTheTwoColumnGrid) {
  const std::string longName(40, 'n');
  const std::string longHost = std::string(50, 'h') + ":8024";
  backend.profiles = {FakeBackend::profile(longName, longHost, "3f9a2c7e1b"),
                      FakeBackend::profile("office", longHost, "a1b2c3d4e5")};
  backend.status[longHost + "|3f9a2c7e1b"] = "connecting";
  backend.errors[longHost + "|3f9a2c7e1b"] = "连接服务器失败，正在重新连接...";
  startShell();
  QTest::qWait(50);
  auto* grid = item("cardGrid");
  ASSERT_NE(grid, nullptr);
  for (const std::string& name : {longName, std::string("office")}) {
    SCOPED_TRACE(name);
    auto* card = item("card:" + name);
    ASSERT_NE(card, nullptr);
    // The 16 is the gap between the two columns: a grid 816 wide gives cells of (816 - 16) / 2 =
    // 400, so a card may be at most 400.5 wide.
    EXPECT_LE(card->width(), (grid->width() - 16) / 2 + 0.5);
    EXPECT_TRUE(withinHorizontally(card, grid));
    for (const char* part : {"delete:", "switch:", "addr:", "name:", "copyAddr:"}) {
      auto* inner = item(part + name);
      ASSERT_NE(inner, nullptr) << part;
      EXPECT_TRUE(withinHorizontally(inner, card)) << part;
    }
    // Only a name too long for the row is elided; a short one (its width a fraction of a pixel
    // over a whole number) is shown whole.
    EXPECT_EQ(item("name:" + name)->property("truncated").toBool(), name == longName);
  }
  screenshot("clients-long-texts-light");

  // The elided address is there whole to select and copy.
  QQuickItem* address = item("addr:" + longName);
  auto* input = test::findItem(address, QStringLiteral("valueInput"));
  ASSERT_NE(input, nullptr);
  // Emptied first, so text left by another test can't make the comparison pass.
  QGuiApplication::clipboard()->clear();
  QMetaObject::invokeMethod(input, "selectAll");
  QMetaObject::invokeMethod(input, "copy");
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), longHost);

  // A single profile takes one cell, not the whole row.
  backend.profiles.resize(1);
  // Re-reads the core at once instead of waiting up to a second for the periodic refresh.
  shell->state().refreshFromBackend();
  QTest::qWait(50);
  auto* only = item("card:" + longName);
  ASSERT_NE(only, nullptr);
  EXPECT_NEAR(only->width(), (grid->width() - 16) / 2, 1.0);
}

// The language setting turns every page, the card texts from the core and the tray menu to
// English at once, is stored, and turns them back to Chinese. Screenshots of every page in
// English, in both themes, with a card of long texts.
TEST_F(Views, TheLanguageSettingSwitchesEveryPageAtOnce) {
  sampleProfiles();
  sampleLogs();
  const std::string longHost = std::string(40, 'h') + ".example.com:8024";
  backend.profiles.insert(
      backend.profiles.begin(),
      FakeBackend::profile("a rather long profile name for a card", longHost, "5e6f7a8b"));
  backend.status[longHost + "|5e6f7a8b"] = "connecting";
  backend.errors[longHost + "|5e6f7a8b"] = "连接服务器失败，正在重新连接...";
  backend.failures[longHost + "|5e6f7a8b"] = FailureKind::keyRejected;
  startShell();
  AppState& app = shell->state();

  // One text to look up: the page it is on, the item's object name, the property that holds the
  // text, and what it must contain in either language. Combo boxes are read through displayText,
  // buttons and labels through text.
  struct Text {
    int page;
    const char* item;
    const char* property;
    const char* chinese;
    const char* english;
  };
  const Text texts[] = {
      {0, "connectButton", "text", "连接", "Connect"},
      {0, "manualButton", "text", "手工添加", "Add manually"},
      {0, "status:家里 NAS", "text", "已连接", "Connected"},
      {0, "status:office", "text", "连接中", "Connecting"},
      {0, "reason:office", "text", "服务器不可达：连接被拒绝",
       "Server unreachable: connection refused"},
      {0, "traffic:家里 NAS", "text", "3 个连接", "3 connections"},
      {1, "logFilter", "displayText", "全部日志", "All logs"},
      {1, "logLevel", "displayText", "全部级别", "All levels"},
      {1, "exportLogsButton", "text", "导出日志", "Export logs"},
      {1, "openLogFolderButton", "text", "打开日志目录", "Open log folder"},
      {2, "saveSettingsButton", "text", "保存设置", "Save settings"},
      {2, "checkUpdateButton", "text", "检查更新", "Check for updates"},
  };
  // Goes to the page of each text before reading it and gives the bindings 10 ms. The ASSERT
  // leaves just this lambda, so a missing item skips the remaining texts and the tray check of
  // that call.
  const auto expectTexts = [&](bool english) {
    for (const Text& t : texts) {
      SCOPED_TRACE(t.item);
      app.navigate(t.page);
      QTest::qWait(10);
      QQuickItem* found = item(t.item);
      ASSERT_NE(found, nullptr);
      const QString shown = found->property(t.property).toString();
      // A part is enough, since some items show more than the word in the table: the traffic line
      // also holds byte counts and rates around "3 connections".
      EXPECT_TRUE(shown.contains(QString::fromUtf8(english ? t.english : t.chinese)))
          << shown.toStdString();
    }
    EXPECT_EQ(shell->trayMenu()->actions().constFirst()->text(),
              english ? QStringLiteral("Show") : QStringLiteral("显示"));
  };

  expectTexts(false);
  // Index 2 is English and index 1, used at the end, is Chinese, as the stored values "en" and
  // "zh" confirm. The shell is not restarted and no page is reloaded by hand, so the change has to
  // reach what is already on screen.
  app.selectLanguage(2);
  ASSERT_TRUE(backend.storedSettings);
  EXPECT_EQ(backend.storedSettings->Language, "en");
  EXPECT_EQ(app.languageIndex(), 2);
  expectTexts(true);
  // The reason comes from the failure kind scripted for this profile, not from its Chinese error
  // text, so it can be shown in either language.
  EXPECT_EQ(item("reason:a rather long profile name for a card")->property("text").toString(),
            QStringLiteral("The server rejected the key"));
  for (const char* mode : {"light", "dark"}) {
    setTheme(mode);
    app.navigate(0);
    screenshot((std::string("en-clients-") + mode).c_str());
    app.navigate(1);
    screenshot((std::string("en-logs-") + mode).c_str());
    app.navigate(2);
    screenshot((std::string("en-settings-") + mode).c_str());
    app.navigate(0);
    // Row 0 is the profile with the long name and address, as it was inserted at the front of the
    // list.
    app.clients()->openEditDialog(0);
    screenshot((std::string("en-edit-dialog-") + mode).c_str());
    app.clients()->closeDialog();
  }

  app.selectLanguage(1);
  EXPECT_EQ(backend.storedSettings->Language, "zh");
  expectTexts(false);
  setTheme("light");
  app.navigate(0);
  screenshot("zh-clients-long-texts-light");
}

TEST_F(Views, TheEditDialogMasksTheKeyUntilAskedToShowIt) {
  backend.profiles = {FakeBackend::profile("home", "nas.example.com:8024", "3f9a2c7e1b")};
  startShell();
  ClientsModel& clients = *shell->state().clients();
  clients.openEditDialog(0);
  QTest::qWait(30);
  auto* key = find<QQuickItem>("keyField");
  auto* toggle = find<QQuickItem>("keyToggle");
  ASSERT_NE(key, nullptr);
  ASSERT_NE(toggle, nullptr);
  auto echo = [&] { return key->property("echoMode").toInt(); };
  EXPECT_EQ(echo(), 2);  // TextInput.Password
  // The key has ten characters, so the masked field shows ten black circles (U+25CF).
  EXPECT_EQ(key->property("displayText").toString(), QString(10, QChar(0x25cf)));
  // Emitting the button's signal directly keeps the test independent of where the button is drawn.
  QMetaObject::invokeMethod(toggle, "clicked");
  EXPECT_EQ(echo(), 0);  // TextInput.Normal
  EXPECT_EQ(key->property("displayText").toString(), QStringLiteral("3f9a2c7e1b"));
  screenshot("edit-dialog-key-shown-light");

  // Opened again, the key is masked again.
  clients.closeDialog();
  clients.openEditDialog(0);
  // Checks that the choice to show the key belongs to one opening of the dialog and is not carried
  // over to the next.
  EXPECT_EQ(echo(), 2);
}

TEST_F(Views, TheLogListFollowsItsEndUntilScrolledUp) {
  // 200 lines are more than the window can show, so there is something to scroll; a list that fits
  // would be at its end whatever happened.
  for (int i = 0; i < 200; ++i) {
    backend.runLog.push_back({"2025/03/07 09:05:01", "line " + std::to_string(i), "info", ""});
  }
  startShell();
  shell->state().navigate(1);
  auto* list = find<QQuickItem>("logList");
  auto* toBottom = find<QQuickItem>("toBottomButton");
  ASSERT_NE(list, nullptr);
  ASSERT_NE(toBottom, nullptr);
  auto atEnd = [&] { return list->property("atYEnd").toBool(); };
  // The height is part of the condition because a list that has not been laid out yet can report
  // being at its end.
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->height() > 0 && atEnd(); }, 5000));
  EXPECT_FALSE(toBottom->isVisible());

  // New entries at the bottom keep the view there.
  backend.runLog.push_back({"2025/03/07 09:05:02", "appended", "info", ""});
  shell->state().refreshFromBackend();
  EXPECT_TRUE(QTest::qWaitFor(atEnd, 5000));

  // The user scrolls up: new entries no longer move the view, and "回到底部" appears.
  const QPointF centre = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
  for (int i = 0; i < 3; ++i) {
    // A wheel notch is 120 units, so 360 is three notches, and a positive value scrolls up. The
    // loop sends three such events, nine notches in all, which takes the view clearly away from
    // the end.
    QWheelEvent wheel(centre, shell->window()->mapToGlobal(centre), QPoint(), QPoint(0, 360),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(shell->window(), &wheel);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return toBottom->isVisible(); }, 5000));
  const qreal scrolledTo = list->property("contentY").toReal();
  backend.runLog.push_back({"2025/03/07 09:05:03", "appended again", "info", ""});
  shell->state().refreshFromBackend();
  QTest::qWait(30);
  // Compared exactly: the appended row must not move the view by even a fraction of a pixel.
  EXPECT_EQ(list->property("contentY").toReal(), scrolledTo);
  EXPECT_FALSE(atEnd());

  QMetaObject::invokeMethod(toBottom, "clicked");
  EXPECT_TRUE(QTest::qWaitFor(atEnd, 5000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !toBottom->isVisible(); }, 5000));
}

TEST_F(Views, TheLogListOpensAtItsVeryEndWhateverTheRowsHeights) {
  // Rows of one line and rows that wrap over several: the list's first guess of its height is
  // wrong until the rows near the end are laid out.
  for (int i = 0; i < 3000; ++i) {
    // Every seventh entry, beginning with the first, carries 400 unbroken letters and wraps, which
    // makes 429 tall rows among the 3000.
    const std::string text =
        i % 7 == 0 ? std::string(400, 'w') + " " + std::to_string(i) : "line " + std::to_string(i);
    backend.runLog.push_back({"2025/03/07 09:05:01", text, "info", ""});
  }
  startShell();
  shell->state().navigate(1);
  auto* list = find<QQuickItem>("logList");
  ASSERT_NE(list, nullptr);
  QTest::qWait(200);
  EXPECT_TRUE(list->property("atYEnd").toBool());
  // The furthest contentY a list can have. originY is added because a ListView may move its origin
  // away from 0 as it learns the real row heights: a content of 9000, a height of 600 and an
  // origin of -50 end at 8350.
  const qreal end = list->property("contentHeight").toReal() - list->height() +
                    list->property("originY").toReal();
  EXPECT_NEAR(list->property("contentY").toReal(), end, 1.0);
  auto* toBottom = find<QQuickItem>("toBottomButton");
  ASSERT_NE(toBottom, nullptr);
  EXPECT_FALSE(toBottom->isVisible());
}

TEST_F(Views, TheCoresFolderPickerOpensThePagesDialogAtTheFolderAsked) {
  startShell();
  shell->state().navigate(2);
  auto* dialog = find<QObject>("folderDialog");
  ASSERT_NE(dialog, nullptr);
  // The signal is emitted by hand below. Calling the picker itself would make this thread wait for
  // an answer that it must deliver itself.
  FolderPickerBridge& picker = *shell->state().folderPicker();
  const QUrl start = QUrl::fromLocalFile(QDir::tempPath());
  // What the core's picker posts to the UI thread.
  emit picker.openRequested(QStringLiteral("选择日志目录"), start);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("visible").toBool(); }, 5000));
  EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("选择日志目录"));
  EXPECT_EQ(dialog->property("currentFolder").toUrl(), start);
  // Rejecting is what a cancel does, and it must close the dialog.
  QMetaObject::invokeMethod(dialog, "reject");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->property("visible").toBool(); }, 5000));
}

TEST_F(Views, CloseHidesToTheTrayAndNothingRefreshesWhileHidden) {
  sampleProfiles();
  // A refresh every 20 ms makes the 120 ms wait below about six intervals long, so a timer that
  // kept running while the window is hidden would show in the count.
  startShell(20);
  // Two refreshes prove that the loop was running, otherwise a count that stands still later would
  // mean nothing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return shell->refreshCount() >= 2; }, 5000));
  auto* close = find<QQuickItem>("closeButton");
  ASSERT_NE(close, nullptr);
  QMetaObject::invokeMethod(close, "clicked");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !shell->window()->isVisible(); }, 5000));
  const int refreshes = shell->refreshCount();
  QTest::qWait(120);
  EXPECT_EQ(shell->refreshCount(), refreshes);

  // Taken before the window is shown, so one more snapshot proves that refreshing has started
  // again.
  const int snapshots = backend.snapshots;
  shell->showMainWindow();
  EXPECT_TRUE(shell->window()->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return backend.snapshots > snapshots; }, 5000));
}

TEST_F(Views, TheTrayMenuOpensAloneWhileTheWindowIsHidden) {
  startShell();
  shell->window()->hide();
  ASSERT_NE(shell->trayMenu(), nullptr);
  // A right click pops the menu up, which makes the application active.
  shell->trayMenu()->popup(QPoint(10, 10));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shell->trayMenu()->isVisible(); }, 2000));
  // Called directly to play the activation that a popup brings. The hidden window must stay hidden
  // while the menu is open, or a right click on the tray icon would bring it up too.
  shell->applicationStateChanged(Qt::ApplicationActive);
  QCoreApplication::processEvents();
  EXPECT_FALSE(shell->window()->isVisible());

  // An activation with nothing of ours open still brings the window back.
  shell->trayMenu()->close();
  shell->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_TRUE(shell->window()->isVisible());
}

TEST(QtTranslations, DialogButtonsFollowTheLocale) {
  const std::unique_ptr<QTranslator> chinese = loadQtTranslations(QLocale(QStringLiteral("zh_CN")));
  ASSERT_NE(chinese, nullptr);
  // "QPlatformTheme" is the context under which Qt translates the standard dialog buttons.
  EXPECT_EQ(chinese->translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
  EXPECT_EQ(chinese->translate("QPlatformTheme", "Open"), QStringLiteral("打开"));
}

TEST(WindowEdges, APointNearTheBorderNamesTheEdgesToResizeBy) {
  const QSizeF size(1000, 600);
  struct Case {
    QPointF at;
    Qt::Edges edges;
  };
  // With a margin of 5 on 1000 x 600, x = 2 is on the left edge, x = 998 on the right and y = 597
  // on the bottom. The margin excludes its own limit, so x = 5 is already inside, and x = -1 lies
  // outside the window and names no edge.
  const Case cases[] = {
      {{500, 300}, {}},
      {{2, 300}, Qt::LeftEdge},
      {{998, 300}, Qt::RightEdge},
      {{500, 1}, Qt::TopEdge},
      {{500, 597}, Qt::BottomEdge},
      {{1, 1}, Qt::TopEdge | Qt::LeftEdge},
      {{999, 599}, Qt::BottomEdge | Qt::RightEdge},
      {{999, 0}, Qt::TopEdge | Qt::RightEdge},
      {{0, 599}, Qt::BottomEdge | Qt::LeftEdge},
      {{5, 300}, {}},
      {{-1, 300}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(edgesAt(c.at, size, 5), c.edges) << c.at.x() << "," << c.at.y();
  }
}

TEST_F(Views, PressingTheWindowsBorderResizesItAndTheInsideIsLeftAlone) {
  startShell();
  ASSERT_NE(shell->edgeResizer(), nullptr);
  QSignalSpy started(shell->edgeResizer(), &WindowEdgeResizer::resizeStarted);
  QQuickWindow* window = shell->window();
  // The last pixel inside the window, since coordinates run from 0 to width - 1; it is within
  // reach of two edges at once.
  const QPoint corner(window->width() - 1, window->height() - 1);
  QTest::mousePress(window, Qt::LeftButton, {}, corner);
  QTest::mouseRelease(window, Qt::LeftButton, {}, corner);
  ASSERT_EQ(started.size(), 1);
  EXPECT_EQ(started[0][0].value<Qt::Edges>(), Qt::BottomEdge | Qt::RightEdge);
  // The count of 1 from the corner has to stay as it is after a click well away from the borders.
  QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(window->width() / 2, 300));
  EXPECT_EQ(started.size(), 1);
}

TEST_F(Views, QuitFromTheTrayEndsTheLoopAndClosesTheLogStores) {
  startShell();
  ASSERT_NE(shell->trayMenu(), nullptr);
  QStringList items;
  for (QAction* action : shell->trayMenu()->actions()) items << action->text();
  // The order matters as well as the texts: the language test reads the first action as the one
  // that shows the window.
  EXPECT_EQ(items, (QStringList{"显示", "退出"}));

  shell->window()->hide();
  shell->quitFromTray();
  EXPECT_TRUE(shell->isQuitting());
  // If quitting did not post the end of the loop, this call would not return and the test would
  // hang rather than fail.
  QCoreApplication::exec();  // returns once the quit went through
  shell->finished();
  EXPECT_TRUE(backend.logStoresClosed);
  // The window may be gone or merely hidden after the quit; either is accepted.
  EXPECT_FALSE(shell->window() && shell->window()->isVisible());
}

TEST_F(Views, QuitFromTheTrayWithTunnelsConnectedAsksInTheWindowFirst) {
  sampleProfiles();  // one of them connected
  startShell();
  // The window is hidden first, so the question has to bring it back before it can be seen.
  shell->window()->hide();
  shell->quitFromTray();
  EXPECT_FALSE(shell->isQuitting());
  EXPECT_TRUE(shell->window()->isVisible());
  auto* dialog = find<QObject>("quitDialog");
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 5000));
  screenshot("quit-confirm-light");
  // The first argument confirms the quit, the second would store the wish not to be asked again.
  shell->state().prompts()->closeQuitConfirm(true, false);
  EXPECT_TRUE(shell->isQuitting());
  QCoreApplication::exec();  // returns once the quit went through
  shell->finished();
  EXPECT_TRUE(backend.logStoresClosed);
}

TEST_F(Views, WithoutADesktopPortalThePaletteDecidesTheSystemScheme) {
  // The test main leaves no session bus, so the portal cannot answer.
  auto system = makeDesktopPlatform();
  int changes = 0;
  QObject::connect(system.get(), &DesktopPlatform::systemThemeChanged, [&] { ++changes; });
  const QPalette original = QGuiApplication::palette();
  QPalette dark = original;
  // Window and text colours are both changed, which makes the palette dark whether the background
  // alone or its contrast with the text is looked at.
  dark.setColor(QPalette::Window, QColor("#202020"));
  dark.setColor(QPalette::WindowText, QColor("#f0f0f0"));
  QGuiApplication::setPalette(dark);
  QCoreApplication::processEvents();
  EXPECT_TRUE(system->systemPrefersDark());
  EXPECT_GE(changes, 1);
  // The palette belongs to the application that the tests share, so it is put back, and the way
  // back to light is checked as well.
  QGuiApplication::setPalette(original);
  QCoreApplication::processEvents();
  EXPECT_FALSE(system->systemPrefersDark());
}

// Something that refuses to let the window close cancels the quit; closing then hides again.
class RefuseClose : public QObject {
 public:
  // Refuses the first close and lets later ones through. Ignoring the event tells Qt that the
  // close was turned down, and returning true keeps it from reaching the window.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Close || refused) return false;
    refused = true;
    event->ignore();
    return true;
  }
  bool refused = false;
};

TEST_F(Views, ACancelledQuitLeavesTheCloseButtonHiding) {
  startShell();
  RefuseClose refuse;
  shell->window()->installEventFilter(&refuse);
  // The window refuses the close that the quit asks for, so the quitting flag has to be taken
  // back. If it stayed set, the next close would end the program instead of hiding the window.
  shell->requestQuit();
  EXPECT_TRUE(refuse.refused);
  EXPECT_FALSE(shell->isQuitting());
  EXPECT_TRUE(shell->window()->isVisible());
  shell->window()->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !shell->window()->isVisible(); }, 5000));
  EXPECT_NE(shell->window(), nullptr);
}

}  // namespace
}  // namespace vex

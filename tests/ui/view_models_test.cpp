// The view-models against a scripted core: what the user is told, what is stored, and when.
#include "app/log_text.hpp"
#include "fake_backend.hpp"
#include "ui/app_state.hpp"
#include "ui/folder_picker.hpp"
#include "ui/platform/desktop_platform.hpp"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

// Readable failure messages for Qt's strings.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace vex {
namespace {

using namespace std::chrono_literals;
using test::FakeBackend;

// A posted notice with its fields in the order of the signal's arguments. The defaulted comparison
// lets whole lists of notices be compared in one expectation.
struct Notice {
  QString text, type;
  bool operator==(const Notice&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Notice; a failed comparison then prints "error: text" instead of raw bytes.
void PrintTo(const Notice& n, std::ostream* os) {
  *os << n.type.toStdString() << ": " << n.text.toStdString();
}

class ViewModels : public ::testing::Test {
 protected:
  // The settings have the startup and remember flags on, the log folder "/logs" and the theme
  // "auto"; a test that needs others replaces them before start. The connection is made here, so
  // notices posted during start are recorded too.
  ViewModels() {
    backend.storedSettings = GuiSettings{true, true, "/logs", "auto"};
    QObject::connect(&app, &AppState::noticePosted, &app,
                     [this](const QString& text, const QString& type) {
                       notices.push_back({text, type});
                     });
  }

  // Lets the pending notice be posted and returns what was posted since the last call.
  std::vector<Notice> takeNotices() {
    // setNotice does not emit at once but leaves the notice to the next turn of the event loop, so
    // without this call the list would still be empty.
    QCoreApplication::processEvents();
    return std::exchange(notices, {});
  }

  // Settings are loaded before the profiles, as the later steps depend on them. Stored client
  // states are not restored here; a test that wants that calls restoreClientStates itself. The
  // table tests call start once per case to begin from a fresh set of profiles.
  void start(std::vector<ShortClient> profiles) {
    backend.profiles = std::move(profiles);
    app.loadUISettings();
    app.applyThemeMode();
    app.loadProfiles();
  }

  // Short delays keep the tests fast, yet they are not zero, so a test can still see that storing
  // happens later than the action.
  static AppStateOptions quick() {
    AppStateOptions options;
    options.persistDelayMs = 20;
    options.relaunchDelayMs = 10;
    return options;
  }

  FakeBackend backend;
  DummyDesktopPlatform platform;
  // Declared after the backend and the platform, which it refers to, and before the two model
  // references, which are taken from it. The order of these members must stay.
  AppState app{backend, platform, quick()};
  ClientsModel& clients = *app.clients();
  LogsModel& logs = *app.logs();
  std::vector<Notice> notices;
};

TEST_F(ViewModels, OnlyTheLastNoticeBeforeTheNextTurnIsShownAndOnlyOnce) {
  // Two notices in the same turn of the loop: the second replaces the first, and the empty second
  // take shows that it is not posted again.
  app.setNotice("first", "info");
  app.setNotice("second", "error");
  EXPECT_EQ(takeNotices(), (std::vector<Notice>{{"second", "error"}}));
  EXPECT_TRUE(takeNotices().empty());
}

TEST_F(ViewModels, QuickStartCommandIsTrimmedAndItsErrorShownUnchanged) {
  start({});
  // Nothing but white space counts as no command: the button is off, and calling the action anyway
  // adds nothing and says nothing.
  clients.setCommand("  \n ");
  EXPECT_FALSE(clients.canConnect());
  clients.addFromCommand();
  EXPECT_TRUE(backend.profiles.empty());
  EXPECT_TRUE(takeNotices().empty());

  backend.addFromBase64Error = "无效的启动命令";
  clients.setCommand(" bad ");
  clients.addFromCommand();
  EXPECT_EQ(takeNotices(), (std::vector<Notice>{{"无效的启动命令", "error"}}));
  // After a refusal the input keeps exactly what was typed, spaces included, so that it can be
  // corrected. A success clears it.
  EXPECT_EQ(clients.command(), " bad ");

  backend.addFromBase64Error.clear();
  clients.setCommand("\tdmV4OmE=\n");
  clients.addFromCommand();
  EXPECT_EQ(takeNotices(), (std::vector<Notice>{{"连接已添加", "success"}}));
  EXPECT_EQ(clients.command(), "");
  ASSERT_EQ(clients.count(), 1);
  EXPECT_EQ(backend.profiles[0].Addr, "dmV4OmE=");  // handed over trimmed
  EXPECT_TRUE(backend.toggles.empty());             // added, not started
}

TEST_F(ViewModels, ManualDialogValidatesTrimmedInputsAndExcludesTheEditedProfile) {
  // One submission of the dialog. A non-empty updateError is what the core answers to an edit, and
  // manualErr is the text expected in the dialog, empty when the profile is stored.
  struct Case {
    const char* what;
    int edit;  // -1 adds
    const char* name;
    const char* addr;
    const char* key;
    const char* updateError;
    QString manualErr;  // empty: stored
    bool staysOpen;
  };
  const QString kAddressForm =
      QStringLiteral("连接地址应为 主机:端口，IPv6 地址写在方括号中，例如 [::1]:8024");
  // The duplicate rows differ in what they are compared with. Adding " a:1 " with " ka " matches
  // profile A once trimmed. Saving A unchanged is accepted because the edited profile is left out
  // of the comparison, while moving it onto b:2 and kb still meets B.
  const Case cases[] = {
      {"no address", -1, "n", "  ", "k", "", "请输入连接地址", true},
      {"no key", -1, "n", "h:1", " ", "", "请输入密钥", true},
      {"duplicate on add", -1, "x", " a:1 ", " ka ", "", "该客户端已存在，不能重复添加", true},
      {"unchanged edit", 0, "A", "a:1", "ka", "", "", false},
      {"edit onto another", 0, "A", "b:2", "kb", "", "该客户端已存在，不能重复添加", true},
      {"edit refused", 0, "A2", "a:1", "ka", "busy", "保存失败: busy", true},
      {"address without a port", -1, "n", "not-an-address", "k", "", kAddressForm, true},
      {"IPv6 without brackets", -1, "n", "::1:8024", "k", "", kAddressForm, true},
      {"IPv6 in brackets", -1, "v6", " [::1]:8024 ", "k6", "", "", false},
      {"new profile, blank name", -1, "  ", "c:3", "kc", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case begins again with A and B, so a profile added by one case can't become a duplicate
    // in the next.
    start({FakeBackend::profile("A", "a:1", "ka"), FakeBackend::profile("B", "b:2", "kb")});
    backend.updateError = c.updateError;
    if (c.edit < 0) {
      clients.openAddDialog();
    } else {
      clients.openEditDialog(c.edit);
    }
    clients.setManualName(c.name);
    clients.setManualAddr(c.addr);
    clients.setManualKey(c.key);
    clients.submitManualAdd();
    EXPECT_EQ(clients.manualErr(), c.manualErr);
    EXPECT_EQ(clients.manualOpen(), c.staysOpen);
    const auto shown = takeNotices();
    // An error stays in the dialog, where the input can be corrected, and posts no notice; a
    // stored profile posts exactly one.
    if (c.manualErr.isEmpty()) {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].text, c.edit < 0 ? "客户端已添加" : "已保存");
      // -1 means that no profile is being edited. Left at the old row, the next submission could
      // change that profile instead of adding one.
      EXPECT_EQ(clients.editingIndex(), -1);
    } else {
      EXPECT_TRUE(shown.empty());
    }
  }
  // The last case stored the trimmed values; the inputs keep what was typed.
  EXPECT_EQ(backend.profiles.back().Name, "");
  // The blank name was stored trimmed, but the input field itself is not rewritten.
  EXPECT_EQ(clients.manualName(), "  ");
}

TEST_F(ViewModels, ReopeningTheDialogClearsInputsAndError) {
  start({FakeBackend::profile("A", "a:1", "ka", true)});
  clients.openAddDialog();
  clients.setManualName("x");
  // Submitted without an address, to leave an error and a typed name behind for the next opening
  // to clear.
  clients.submitManualAdd();
  EXPECT_EQ(clients.manualErr(), "请输入连接地址");
  clients.closeDialog();
  clients.openAddDialog();
  EXPECT_EQ(clients.manualName(), "");
  EXPECT_EQ(clients.manualErr(), "");
  clients.openEditDialog(0);
  // Opening for an edit fills the inputs from the profile, TLS included, instead of clearing them.
  EXPECT_EQ(clients.manualAddr(), "a:1");
  EXPECT_TRUE(clients.manualTLS());
}

TEST_F(ViewModels, ACardsAddressIsCopiedWhole) {
  // An IPv6 address with its port, to show that the brackets and all the colons survive the copy.
  start({FakeBackend::profile("A", "[2001:db8::7]:8024", "ka")});
  QGuiApplication::clipboard()->clear();
  clients.copyAddress(0);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "[2001:db8::7]:8024");
  EXPECT_EQ(takeNotices(), (std::vector<Notice>{{"地址已复制", "success"}}));
  clients.copyAddress(5);  // no such card: nothing happens
  EXPECT_TRUE(takeNotices().empty());
}

TEST_F(ViewModels, TheTrayHintIsShownTheFirstTimeOnly) {
  start({});
  ShellPrompts& prompts = *app.prompts();
  QSignalSpy hints(&prompts, &ShellPrompts::trayHintRequested);
  // The window is hidden twice, but the hint is asked for once, and the flag is stored so that it
  // outlasts the program.
  prompts.windowHiddenToTray();
  prompts.windowHiddenToTray();
  EXPECT_EQ(hints.size(), 1);
  EXPECT_TRUE(backend.storedNotices.TrayHintShown);

  // Nor at the next start.
  AppState next(backend, platform, quick());
  // A second state on the same backend plays the next start of the program. It learns from
  // loadUISettings that the hint was shown, so that call must come before the window is hidden.
  next.loadUISettings();
  QSignalSpy nextHints(next.prompts(), &ShellPrompts::trayHintRequested);
  next.prompts()->windowHiddenToTray();
  EXPECT_TRUE(nextHints.isEmpty());
}

TEST_F(ViewModels, QuittingAsksFirstOnlyWhileTunnelsAreConnected) {
  start({FakeBackend::profile("A", "a:1", "ka"), FakeBackend::profile("B", "b:2", "kb")});
  ShellPrompts& prompts = *app.prompts();
  QSignalSpy quits(&prompts, &ShellPrompts::quitConfirmed);

  // Nothing connected (one still connecting): no question.
  backend.status["a:1|ka"] = "connecting";
  // A profile that is still connecting has no tunnel to lose, so the quit is confirmed right away
  // without a question.
  prompts.askQuit();
  EXPECT_EQ(quits.size(), 1);
  EXPECT_FALSE(prompts.quitConfirmOpen());

  // Connected: asked; cancelling keeps running and asks again next time.
  backend.status["a:1|ka"] = "connected";
  backend.status["b:2|kb"] = "connected";
  // The statuses changed after start and no refresh ran in between, so the count of 2 has to come
  // from the core at the moment of asking.
  prompts.askQuit();
  EXPECT_TRUE(prompts.quitConfirmOpen());
  EXPECT_EQ(prompts.quitConfirmText(), "有 2 个隧道已连接，退出后它们都会断开。确定要退出吗？");
  // The box for not asking again is ticked, but the answer is a cancel, so the wish is not stored
  // and the next quit asks again.
  prompts.closeQuitConfirm(false, true);
  EXPECT_EQ(quits.size(), 1);
  EXPECT_FALSE(backend.storedNotices.QuitWithoutAsking);

  // Confirmed with "不再询问": it quits, and never asks again.
  prompts.askQuit();
  prompts.closeQuitConfirm(true, true);
  EXPECT_EQ(quits.size(), 2);
  EXPECT_TRUE(backend.storedNotices.QuitWithoutAsking);
  // The tunnels are still connected here; the stored wish alone lets the third quit through.
  prompts.askQuit();
  EXPECT_FALSE(prompts.quitConfirmOpen());
  EXPECT_EQ(quits.size(), 3);
}

TEST_F(ViewModels, DeleteConfirmationQuotesTheDisplayName) {
  start({FakeBackend::profile("  ", "10.0.0.1:8024", "k1"),
         FakeBackend::profile("say \"hi\" 家", "h:2", "k2")});
  // A name of blanks is treated as none, and the question quotes the address instead.
  clients.askRemove(0);
  EXPECT_EQ(clients.confirmText(), "确定要删除客户端 \"10.0.0.1:8024\" 吗？");
  clients.askRemove(1);
  // Quotes inside a name are escaped with a backslash, so the end of the quoted name stays clear;
  // the Chinese character is left as it is.
  EXPECT_EQ(clients.confirmText(), "确定要删除客户端 \"say \\\"hi\\\" 家\" 吗？");

  backend.removeError = "locked";
  clients.closeConfirm(true);
  // A removal that the core refuses keeps the profile in the list, and its reason follows the
  // prefix in the notice.
  EXPECT_EQ(takeNotices(), (std::vector<Notice>{{"删除失败: locked", "error"}}));
  EXPECT_EQ(clients.count(), 2);
  backend.removeError.clear();
  clients.askRemove(1);
  clients.closeConfirm(false);
  EXPECT_EQ(clients.count(), 2);
  clients.askRemove(1);
  clients.closeConfirm(true);
  EXPECT_EQ(takeNotices(), (std::vector<Notice>{{"已删除", "success"}}));
  EXPECT_EQ(clients.count(), 1);
}

TEST_F(ViewModels, ToggleStoresTheStatesSeenAFewHundredMillisecondsLater) {
  start({FakeBackend::profile("A", "a:1", "ka"), FakeBackend::profile("B", "b:2", "kb")});
  // The toggle starts the storing delay. The states are read when the delay ends, which is why
  // "connected", set on the backend in the meantime, is what gets stored. Profile B was not
  // touched but is stored along with A, as "stopped".
  clients.toggleClient(0, true);
  EXPECT_EQ(takeNotices(), (std::vector<Notice>{{"已启动", "success"}}));
  EXPECT_TRUE(backend.savedStates.empty());  // not at once
  backend.status["a:1|ka"] = "connected";    // what the client reached meanwhile
  ASSERT_TRUE(QTest::qWaitFor([&] { return !backend.savedStates.empty(); }, 5000));
  EXPECT_EQ(backend.savedStates.back(),
            (std::map<std::string, std::string>{{"a:1|ka", "connected"}, {"b:2|kb", "stopped"}}));
  EXPECT_EQ(clients.data(clients.index(0), ClientsModel::StatusTextRole).toString(), "已连接");

  // A refused toggle reports the error, refreshes nothing and stores nothing.
  backend.toggleError = "refused";
  // Both counters are checked after 60 ms, three times the persist delay, so a store wrongly
  // scheduled by the refused toggle would have happened by then.
  const int snapshots = backend.snapshots;
  clients.toggleClient(1, true);
  EXPECT_EQ(takeNotices(), (std::vector<Notice>{{"refused", "error"}}));
  QTest::qWait(60);
  EXPECT_EQ(backend.snapshots, snapshots);
  EXPECT_EQ(backend.savedStates.size(), 1u);
}

TEST_F(ViewModels, AProfileThatConnectsAfterItsStateWasStoredIsRememberedAsConnected) {
  // Started with a wrong key: still connecting when its state was stored.
  backend.storedStates = {{"a:1|bad", "connecting"}};
  backend.status["a:1|bad"] = "connecting";
  start({FakeBackend::profile("A", "a:1", "bad")});
  // The profile was stored as "connecting", so this starts nothing; its status already says that
  // it runs.
  app.restoreClientStates();

  // The key is fixed in the edit dialog; the profile runs on under its new id and connects.
  clients.openEditDialog(0);
  clients.setManualKey("good");
  // Saving the new key changes the id from "a:1|bad" to "a:1|good", so the state stored so far
  // belongs to an id that no longer exists.
  clients.submitManualAdd();
  backend.status["a:1|good"] = "connected";
  // This refresh is the first to see the profile connected under its new id, and it stores the
  // states without any toggle.
  app.refreshFromBackend();
  ASSERT_FALSE(backend.savedStates.empty());
  // The whole map is compared: the entry of the old id must be gone, not merely joined by the new
  // one.
  EXPECT_EQ(backend.storedStates, (std::map<std::string, std::string>{{"a:1|good", "connected"}}));

  // Once stored, later refreshes store nothing more.
  const std::size_t saves = backend.savedStates.size();
  app.refreshFromBackend();
  EXPECT_EQ(backend.savedStates.size(), saves);
}

TEST_F(ViewModels, NothingIsStoredOrRestoredWithoutRememberClientState) {
  // The second flag is the one for remembering client states. The backend still holds a
  // "connected" state from before, which must be left alone.
  backend.storedSettings = GuiSettings{true, false, "/logs", "auto"};
  backend.storedStates = {{"a:1|ka", "connected"}};
  start({FakeBackend::profile("A", "a:1", "ka")});
  app.restoreClientStates();
  EXPECT_TRUE(backend.toggles.empty());
  clients.toggleClient(0, true);
  // Four times the persist delay, so a store scheduled by the toggle would be seen.
  QTest::qWait(80);
  EXPECT_TRUE(backend.savedStates.empty());
}

TEST_F(ViewModels, RestoreStartsOnlyProfilesStoredAsConnected) {
  backend.storedStates = {{"a:1|ka", "connected"}, {"b:2|kb", "connecting"}, {"c:3|kc", "stopped"}};
  start({FakeBackend::profile("A", "a:1", "ka", true), FakeBackend::profile("B", "b:2", "kb"),
         FakeBackend::profile("C", "c:3", "kc"), FakeBackend::profile("D", "d:4", "kd")});
  app.restoreClientStates();
  // B was connecting, C was stopped and D has no stored state, so A alone is started. The call
  // carries A's own TLS flag along with its address.
  ASSERT_EQ(backend.toggles.size(), 1u);
  EXPECT_EQ(backend.toggles[0].addr, "a:1");
  EXPECT_TRUE(backend.toggles[0].tls);
  EXPECT_TRUE(backend.toggles[0].start);
}

TEST_F(ViewModels, CardsShowTheErrorOnlyWhileRunningAndTheSwitchOnWhileConnecting) {
  backend.status["a:1|abcdef"] = "connecting";
  backend.errors["a:1|abcdef"] = "连接服务器失败，正在重新连接...";
  // Profile B has no status and so counts as stopped; its old error must not show on the card.
  backend.errors["b:2|kb"] = "old error";
  start({FakeBackend::profile("A", "a:1", "abcdef"), FakeBackend::profile("", "b:2", "kb")});
  auto role = [&](int row, int r) { return clients.data(clients.index(row), r); };
  EXPECT_EQ(role(0, ClientsModel::StatusTextRole).toString(), "连接中");
  EXPECT_TRUE(role(0, ClientsModel::SwitchOnRole).toBool());
  EXPECT_EQ(role(0, ClientsModel::ErrorTextRole).toString(), "连接服务器失败，正在重新连接...");
  // The mask keeps the first two characters and adds six stars. The key hides four characters, not
  // six, so the stars don't give away its length.
  EXPECT_EQ(role(0, ClientsModel::MaskedKeyRole).toString(), "ab******");
  EXPECT_EQ(role(1, ClientsModel::DisplayNameRole).toString(), "b:2");
  EXPECT_FALSE(role(1, ClientsModel::SwitchOnRole).toBool());
  EXPECT_EQ(role(1, ClientsModel::ErrorTextRole).toString(), "");
}

// A connecting profile can be waiting for something that a retry won't mend. A rejected key or a
// changed certificate therefore turns the pill to "error", while a refused connection keeps it at
// "connecting" and adds a reason. An unclassified failure gives no reason, and a stopped profile
// shows none even with a failure on record.
TEST_F(ViewModels, TheReasonShowsUnderARunningCardAndAKeyRejectionAsAnError) {
  struct Case {
    const char* status;
    FailureKind failure;
    const char* pill;
    const char* statusText;
    const char* reason;
  };
  const Case cases[] = {
      {"connecting", FailureKind::keyRejected, "error", "错误", "密钥被服务器拒绝"},
      {"connecting", FailureKind::certificateChanged, "error", "错误", "服务器证书已变更"},
      {"connecting", FailureKind::refused, "connecting", "连接中", "服务器不可达：连接被拒绝"},
      {"connecting", FailureKind::other, "connecting", "连接中", ""},
      {"stopped", FailureKind::keyRejected, "stopped", "已停止", ""},
  };
  start({FakeBackend::profile("A", "a:1", "ka")});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.status) + " " + c.pill);
    backend.status["a:1|ka"] = c.status;
    backend.failures["a:1|ka"] = c.failure;
    // The same profile is used throughout; just the backend's maps change, so each case also
    // checks that a refresh replaces the texts of the case before.
    app.refreshFromBackend();
    auto role = [&](int r) { return clients.data(clients.index(0), r).toString(); };
    EXPECT_EQ(role(ClientsModel::PillStateRole), c.pill);
    EXPECT_EQ(role(ClientsModel::StatusTextRole), c.statusText);
    EXPECT_EQ(role(ClientsModel::ReasonTextRole), c.reason);
  }
}

TEST_F(ViewModels, TrafficShowsOnConnectedCardsAndTheSidebarSumsTheRunningProfiles) {
  // Profile C is missing from the statuses and so is stopped. Its large numbers are there to spoil
  // the sums if it were counted.
  backend.status = {{"a:1|ka", "connected"}, {"b:2|kb", "connecting"}};
  backend.traffic = {{"a:1|ka", {2048, 1024, 512, 0, 2, 75}},
                     {"b:2|kb", {1024, 0, 512, 0, 1, -1}},
                     {"c:3|kc", {1 << 20, 1 << 20, 1, 1, 9, 9}}};  // stopped: left out
  start({FakeBackend::profile("A", "a:1", "ka"), FakeBackend::profile("B", "b:2", "kb"),
         FakeBackend::profile("C", "c:3", "kc")});
  auto role = [&](int row) {
    return clients.data(clients.index(row), ClientsModel::TrafficTextRole).toString();
  };
  // 2048 bytes are shown as 2.0 KB, a rate of 512 stays in bytes, and 75 seconds become 1m15s.
  EXPECT_EQ(role(0), "↓ 2.0 KB 512 B/s · ↑ 1.0 KB 0 B/s · 2 个连接 · 1m15s");
  EXPECT_EQ(role(1), "");  // not connected
  EXPECT_TRUE(clients.anyRunning());
  // A and B are added up, the connecting one included: 2048 + 1024 bytes in make 3.0 KB, 1024 + 0
  // out make 1.0 KB, the incoming rates 512 + 512 make 1.0 KB/s, and 2 + 1 streams make 3.
  EXPECT_EQ(clients.trafficTotals(), "↓ 3.0 KB · ↑ 1.0 KB");
  EXPECT_EQ(clients.trafficRates(), "1.0 KB/s ↓ · 0 B/s ↑");
  EXPECT_EQ(clients.trafficStreams(), "3 个连接");
  // A sample that changes only the traffic still reaches the card.
  QSignalSpy changed(&clients, &QAbstractItemModel::dataChanged);
  backend.traffic["a:1|ka"].bytesIn = 4096;
  app.refreshFromBackend();
  // One change signal for one changed card: B has the same values as before and must not be
  // announced.
  EXPECT_EQ(changed.count(), 1);
}

TEST_F(ViewModels, AChangedCertificateIsOfferedInTheEditDialogAndStoredOnlyWhenAccepted) {
  // One answer to the offered certificate, with the fingerprint that the edit must then pass to
  // the core.
  struct Case {
    const char* label;
    bool accept;
    std::string passedPin;  // what the edit hands to the core: empty keeps the stored pin
  };
  for (const Case& c : {Case{"accepted", true, "SHA256:new"}, Case{"not accepted", false, ""}}) {
    // The profile is pinned to the old fingerprint, while the backend reports a certificate
    // failure and the new fingerprint. The card keeps showing the old one until the user decides.
    ShortClient pinned = FakeBackend::profile("A", "a:1", "ka", true);
    pinned.CertFingerprint = "SHA256:old";
    backend.status["a:1|ka"] = "connecting";
    backend.failures["a:1|ka"] = FailureKind::certificateChanged;
    backend.newCertificates["a:1|ka"] = "SHA256:new";
    start({pinned});
    auto role = [&](int r) { return clients.data(clients.index(0), r); };
    EXPECT_EQ(role(ClientsModel::FingerprintRole).toString(), "SHA256:old") << c.label;
    EXPECT_TRUE(role(ClientsModel::CertificateChangedRole).toBool()) << c.label;

    clients.openEditDialog(0);
    EXPECT_EQ(clients.manualNewFingerprint(), "SHA256:new") << c.label;
    // The acceptance starts unticked, in the second round as well as the first, so saving another
    // change can't replace the pin by accident.
    EXPECT_FALSE(clients.manualAcceptCertificate()) << c.label;
    clients.setManualAcceptCertificate(c.accept);
    clients.submitManualAdd();
    EXPECT_FALSE(clients.manualOpen()) << c.label;
    // When the certificate was not accepted, the edit passes no fingerprint on instead of
    // repeating the old one.
    EXPECT_EQ(backend.profiles.at(0).CertFingerprint, c.passedPin) << c.label;
  }
}

TEST_F(ViewModels, AStoppedProfileOffersNoCertificateToAccept) {
  // A fingerprint is on record, but the profile has no status and no certificate failure, so
  // neither the card nor the dialog offers it.
  backend.newCertificates["a:1|ka"] = "SHA256:new";
  start({FakeBackend::profile("A", "a:1", "ka", true)});
  EXPECT_FALSE(clients.data(clients.index(0), ClientsModel::CertificateChangedRole).toBool());
  clients.openEditDialog(0);
  EXPECT_EQ(clients.manualNewFingerprint(), "");
  // The add dialog is opened after the edit dialog to check that it shows no fingerprint either.
  clients.openAddDialog();
  EXPECT_EQ(clients.manualNewFingerprint(), "");
}

TEST_F(ViewModels, ARefreshKeepsRowsOfProfilesThatStay) {
  start({FakeBackend::profile("A", "a:1", "ka"), FakeBackend::profile("B", "b:2", "kb")});
  QPersistentModelIndex b(clients.index(1));
  QSignalSpy resets(&clients, &QAbstractItemModel::modelReset);
  backend.profiles.insert(backend.profiles.begin(), FakeBackend::profile("N", "n:0", "kn"));
  // The list goes from A, B to N, A, B and then to N, B: one profile is gone, one is new and B
  // stays.
  backend.profiles.erase(backend.profiles.begin() + 1);  // A goes
  backend.status["b:2|kb"] = "connected";
  app.refreshFromBackend();
  EXPECT_EQ(resets.count(), 0);
  ASSERT_EQ(clients.count(), 2);
  // A persistent index survives rows being inserted and removed but not a model reset. It still
  // points at B, so the view keeps that card's delegate and its state.
  EXPECT_EQ(b.row(), 1);
  EXPECT_EQ(b.data(ClientsModel::StatusRole).toString(), "connected");
  EXPECT_EQ(clients.data(clients.index(0), ClientsModel::AddrRole).toString(), "n:0");
}

TEST_F(ViewModels, StoredThemeModesOutsideTheThreeFollowTheSystem) {
  // The comparison is exact: "Dark" with a capital is as unknown as "sepia", and both fall back to
  // following the system.
  for (const char* stored : {"Dark", "", "sepia"}) {
    SCOPED_TRACE(stored);
    backend.storedSettings = GuiSettings{true, true, "/logs", stored};
    app.loadUISettings();
    EXPECT_EQ(app.themeMode(), "auto");
  }
  // Without readable settings the defaults apply in memory, but they are not saved, so what is
  // stored is not overwritten by merely loading.
  backend.storedSettings.reset();  // unreadable: the defaults
  app.loadUISettings();
  EXPECT_TRUE(app.startupEnabled());
  EXPECT_TRUE(app.rememberClientState());
  EXPECT_EQ(app.logDir(), QString::fromStdString(backend.defaultLogDir));
  EXPECT_TRUE(backend.savedSettings.empty());  // nothing written back
}

TEST_F(ViewModels, AutoThemeFollowsTheSystemAndChoosingTheSameModeSavesNothing) {
  start({});
  // The mode is "auto" here, so a change of the system's scheme must reach the theme with no
  // further call.
  platform.setDark(true);
  EXPECT_TRUE(app.theme()->dark());
  platform.setDark(false);
  EXPECT_FALSE(app.theme()->dark());

  app.setThemeMenuOpen(true);
  // Choosing the mode already in use closes the menu like any other choice, but writes nothing.
  app.setThemeMode("auto");
  EXPECT_FALSE(app.themeMenuOpen());
  EXPECT_TRUE(backend.savedSettings.empty());

  app.setThemeMode("dark");
  EXPECT_TRUE(app.theme()->dark());
  ASSERT_EQ(backend.savedSettings.size(), 1u);
  EXPECT_EQ(backend.savedSettings[0].ThemeMode, "dark");
  platform.setDark(false);
  EXPECT_TRUE(app.theme()->dark());  // a fixed mode ignores the system
}

TEST_F(ViewModels, SidebarColourIsTheBackgroundMixedTowardTheText) {
  // Each channel moves 3.5 % of the way to the text colour, alpha included: 255 - 255 x 0.035 =
  // 246.075, rounded to 246. In the dark pair, 28 moves towards 236 by 7.28 and gives 35, and 31
  // towards 239 gives 38.
  EXPECT_EQ(mixColors(QColor(255, 255, 255, 255), QColor(0, 0, 0, 0), 0.035),
            QColor(246, 246, 246, 246));
  EXPECT_EQ(mixColors(QColor("#1c1c1f"), QColor("#ececef"), 0.035), QColor(35, 35, 38));
}

TEST_F(ViewModels, SettingsSaveFailureShowsOnlyTheFailureAndKeepsTheChoice) {
  start({});
  backend.saveSettingsError = "disk full";
  app.saveSettingsClicked();
  // The list holds the failure alone, so no success message may be posted before or after it.
  EXPECT_EQ(takeNotices(), (std::vector<Notice>{{"保存设置失败: disk full", "error"}}));
  // The store still fails here. The switch keeps its new position all the same, and the notice
  // about it is thrown away below.
  app.setRememberClientState(false);
  EXPECT_FALSE(app.rememberClientState());
  takeNotices();

  backend.saveSettingsError.clear();
  app.setThemeMode("light");
  // The reset has to undo three things at once: the flag turned off above, the light theme and the
  // log folder "/logs". The defaults must also reach the store, not just the state.
  app.resetSettings();
  EXPECT_EQ(takeNotices(), (std::vector<Notice>{{"已重置为默认值", "success"}}));
  EXPECT_TRUE(app.rememberClientState());
  EXPECT_EQ(app.themeMode(), "auto");
  EXPECT_EQ(app.logDir(), QString::fromStdString(backend.defaultLogDir));
  EXPECT_EQ(backend.storedSettings->ThemeMode, "auto");
}

TEST_F(ViewModels, FolderPickerResult) {
  start({});
  // The arguments are the folder and an error. Both empty means that the user cancelled, which
  // neither posts a notice nor saves.
  app.logDirChosen("", "");  // cancelled
  EXPECT_TRUE(takeNotices().empty());
  EXPECT_TRUE(backend.savedSettings.empty());
  app.logDirChosen("", "no portal");
  EXPECT_EQ(takeNotices(), (std::vector<Notice>{{"选择目录失败: no portal", "error"}}));
  app.logDirChosen("/data/日志");
  EXPECT_EQ(takeNotices(), (std::vector<Notice>{{"日志目录已更新", "success"}}));
  // The Chinese part of the path must come through the conversion between Qt's strings and the
  // core's UTF-8 unchanged.
  EXPECT_EQ(backend.storedSettings->LogDir, "/data/日志");
}

// Builds a check result with the running version fixed at 0.26.41, so that the tests name just
// what differs.
UpdateInfo release(const char* latest, bool available, const char* notes) {
  UpdateInfo info;
  info.CurrentVersion = "0.26.41";
  info.LatestVersion = latest;
  info.UpdateAvailable = available;
  info.ReleaseNotes = notes;
  return info;
}

TEST_F(ViewModels, UpdateChecksAndTheVersionRow) {
  start({});
  EXPECT_EQ(app.updateDescription(), "启动时自动检查更新");

  // A silent check that fails says nothing.
  app.checkUpdate(true);
  EXPECT_EQ(app.updateDescription(), "正在检查更新...");
  // This one is a manual check, which would report its failure. That no notice follows shows that
  // it was not queued behind the running one.
  app.checkUpdate(false);  // a second one while the first runs does nothing
  // The wait also runs the event loop, through which the result of the background check reaches
  // the state.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app.checkingUpdate(); }, 5000));
  EXPECT_TRUE(takeNotices().empty());
  EXPECT_FALSE(app.hasUpdateInfo());

  // A silent check that finds a release shows it only on the badge and the page.
  backend.setUpdate({release("0.26.42", true, "* fixes"), {}});
  app.checkUpdate(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app.checkingUpdate(); }, 5000));
  EXPECT_TRUE(takeNotices().empty());
  EXPECT_TRUE(app.updateAvailable());
  EXPECT_EQ(app.updateDescription(), "发现新版本 v0.26.42（当前 v0.26.41）");
  // The prefix is not in the notes given to setUpdate, so its presence shows that the page gets
  // the cleaned text and not the raw one.
  EXPECT_EQ(app.releaseNotes(), "cleaned: * fixes");

  // A manual check that fails keeps the earlier result.
  backend.setUpdate({{}, Error::Message("network down")});
  app.checkUpdate(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app.checkingUpdate(); }, 5000));
  EXPECT_EQ(takeNotices(), (std::vector<Notice>{{"检查更新失败: network down", "error"}}));
  EXPECT_EQ(app.latestVersion(), "0.26.42");

  backend.setUpdate({release("0.26.41", false, "notes"), {}});
  app.checkUpdate(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !app.checkingUpdate(); }, 5000));
  EXPECT_EQ(takeNotices(), (std::vector<Notice>{{"当前已是最新版本", "success"}}));
  EXPECT_EQ(app.updateDescription(), "已是最新版本 v0.26.41");
  // The result did carry notes, but notes are kept only for a version that can be installed.
  EXPECT_EQ(app.releaseNotes(), "");
}

TEST_F(ViewModels, UpdateInstall) {
  int relaunches = 0;
  AppStateOptions options = quick();
  // Replaces the real restart by a counter. The option is read when the state is built, so this
  // test needs a state of its own.
  options.relaunch = [&] { ++relaunches; };
  AppState state(backend, platform, options);
  std::vector<Notice> shown;
  QObject::connect(&state, &AppState::noticePosted, &state,
                   [&](const QString& t, const QString& k) {
                     shown.push_back({t, k});
                   });
  state.startUpdate();
  QCoreApplication::processEvents();
  EXPECT_EQ(shown, (std::vector<Notice>{{"当前没有可用的更新", "info"}}));

  // The second argument is the error the install will end with; the check itself succeeds.
  backend.setUpdate({release("0.26.42", true, ""), {}}, "checksum mismatch");
  state.checkUpdate(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return state.updateAvailable(); }, 5000));
  state.startUpdate();
  EXPECT_EQ(state.updateDescription(), "正在下载更新...");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !state.updating(); }, 5000));
  QCoreApplication::processEvents();
  EXPECT_EQ(shown.back(), (Notice{"更新失败: checksum mismatch", "error"}));
  // A failed install must not restart the program.
  EXPECT_EQ(relaunches, 0);

  backend.setUpdate({release("0.26.42", true, ""), {}}, "");
  state.startUpdate();  // can be tried again
  // The restart comes a short delay after the install, 10 ms in these options, so it is waited
  // for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return relaunches == 1; }, 5000));
  // One failed and one successful install; the call made before a release was known never reached
  // the core.
  EXPECT_EQ(backend.installs(), 2);
}

TEST_F(ViewModels, AProgramAPackageOwnsIsPointedToItsPackageAndNeverInstalled) {
  AppState state(backend, platform, quick());
  std::vector<Notice> shown;
  QObject::connect(&state, &AppState::noticePosted, &state,
                   [&](const QString& t, const QString& k) {
                     shown.push_back({t, k});
                   });
  UpdateInfo info = release("0.26.42", true, "");
  // A package name here marks the program as installed by a package manager, which changes both
  // the version row and what startUpdate does.
  info.ManagedBy = "vex-desktop";
  info.AssetName = "vex-desktop_0.26.42_amd64.deb";
  backend.setUpdate({info, {}});
  state.checkUpdate(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return state.updateAvailable(); }, 5000));
  const QString notice = QStringLiteral(
      "此程序由软件包 vex-desktop 安装，不会自行替换；请用软件包管理器安装 "
      "vex-desktop_0.26.42_amd64.deb");
  // The version row is the usual text for a found release, followed by the same sentence that
  // startUpdate posts as a notice.
  EXPECT_EQ(state.updateDescription(),
            QStringLiteral("发现新版本 v0.26.42（当前 v0.26.41）。") + notice);

  state.startUpdate();
  QCoreApplication::processEvents();
  EXPECT_FALSE(state.updating());
  EXPECT_EQ(shown.back(), (Notice{notice, "info"}));
  // The refusal must come before the core is asked: no install was begun, not even one that
  // failed.
  EXPECT_EQ(backend.installs(), 0);
}

// The core that the jobs call must outlive them: a state that goes while one runs waits for
// it, so the job never calls into a core that has gone after the state.
TEST_F(ViewModels, AStateThatGoesWaitsForItsBackgroundJobs) {
  // The backend now keeps a check from finishing until it is released, so the job is sure to be
  // running when the state goes.
  backend.holdUpdateChecks(true);
  auto state = std::make_unique<AppState>(backend, platform, quick());
  state->checkUpdate(true);
  // Without this the state could be destroyed before the job had started, and the test would pass
  // without testing the wait.
  ASSERT_TRUE(backend.waitForAnUpdateCheck(5s));
  // Released only after a while: a destructor that did not wait would return first.
  std::thread release([&] {
    std::this_thread::sleep_for(100ms);
    backend.holdUpdateChecks(false);
  });
  // Blocks in the destructor until the job ends. The release therefore has to come from the other
  // thread, as this one can't do it while it waits.
  state.reset();
  EXPECT_EQ(backend.updateChecksRunning(), 0);
  release.join();
}

// A task's wait in the folder picker ends when the bridge goes, even while its request is
// still on its way to the UI thread: the bridge's owner may be waiting for that task.
TEST(FolderPicker, ABridgeThatGoesAnswersTheWaitsStillOnTheirWay) {
  auto bridge = std::make_unique<FolderPickerBridge>();
  // The picker is a callable of its own that can be called after the bridge has gone, so it must
  // not depend on the bridge still being there.
  const FolderPicker pick = bridge->picker();
  auto picked = std::async(std::launch::async, [&] { return pick({"选择日志目录", "/logs"}); });
  // Depending on the timing, the task has not asked yet, is posting its request or is already
  // waiting. It must get an answer in each of these cases.
  bridge.reset();
  // No events are processed before this point, so an answer can't have come by way of the UI
  // thread. The result is kept in a variable so that the loop below can still free a stuck task
  // before the expectation is checked.
  const bool answeredAlone = picked.wait_for(5s) == std::future_status::ready;
  QCoreApplication::processEvents();  // delivers a request that is still posted, if any
  EXPECT_TRUE(answeredAlone);
  // The task gets an error rather than an empty success, so it can tell that no folder was chosen.
  EXPECT_FALSE(picked.get().ok());
}

// A log entry with a fixed time, for tests where just the message and its type matter.
ConnectionLog entry(std::string message, std::string type = "info") {
  return {"2025/03/07 09:05:02", std::move(message), std::move(type), ""};
}

TEST_F(ViewModels, FilterLabelsNameTheProfileByTagNeverByKey) {
  const std::vector<ShortClient> profiles{FakeBackend::profile(" home ", "h:1", "secretkey"),
                                          FakeBackend::profile("", "h:1", "other"),
                                          FakeBackend::profile("home", "h:2", "secretkey")};
  const LogOptions options = logOptions(profiles);
  // The entry for all logs comes first and the three profiles follow in their own order, so a
  // profile's label is at its position plus one.
  ASSERT_EQ(options.labels.size(), 4);
  EXPECT_EQ(options.labels[0], "全部日志");
  // The label is the trimmed name, a dash and the tag. The tag is computed from address and key
  // together, which keeps the two profiles called "home" apart; a profile without a name has the
  // tag alone.
  EXPECT_EQ(options.labels[1], QString::fromStdString("home-" + profileTag("h:1|secretkey")));
  EXPECT_EQ(options.labels[2], QString::fromStdString(profileTag("h:1|other")));
  EXPECT_NE(options.labels[1], options.labels[3]);  // same name and key, other address
  for (const QString& label : options.labels) EXPECT_FALSE(label.contains("secretkey"));
  // clientIds runs parallel to the labels, so the index of a chosen label leads to the profile's
  // id.
  EXPECT_EQ(options.clientIds[1], "h:1|secretkey");
}

TEST_F(ViewModels, AnAddressCountsForAFilterOnlyWhileNoOtherRunningProfileSharesIt) {
  std::vector<ShortClient> profiles{FakeBackend::profile("a", "srv:1", "ka"),
                                    FakeBackend::profile("b", "srv:1", "kb")};
  profiles[0].Status = "connected";
  profiles[1].Status = "connecting";
  const std::string tagA = profileTag("srv:1|ka");
  const std::vector<ConnectionLog> logs{entry("[" + tagA + "] connected"),
                                        entry("dial srv:1 failed"), entry("unrelated")};
  // Returns the messages that the filter lets through for one profile id, in the order of the log.
  auto messages = [&](const std::string& id) {
    std::vector<std::string> out;
    for (const auto& e : filteredLogs(logs, profiles, id)) out.push_back(e.Message);
    return out;
  };
  // Both profiles at srv:1 are running, so the line that names just the address could be about
  // either and is given to neither. A keeps its tagged line, and B has no line at all.
  EXPECT_EQ(messages("srv:1|ka"), (std::vector<std::string>{logs[0].Message}));
  EXPECT_TRUE(messages("srv:1|kb").empty());
  // Now one running profile is left at the address. The untagged line counts again, for the
  // stopped B as well as for A.
  profiles[1].Status = "stopped";
  EXPECT_EQ(messages("srv:1|ka"), (std::vector<std::string>{logs[0].Message, logs[1].Message}));
  EXPECT_EQ(messages("srv:1|kb"), (std::vector<std::string>{logs[1].Message}));
  // A profile that is gone is still found by its tag.
  EXPECT_EQ(messages("gone:9|k").size(), 0u);
  EXPECT_EQ(messages("").size(), 3u);
}

TEST_F(ViewModels, LogsPageKeepsTheLastEntriesAndFallsBackWhenTheFilteredProfileGoes) {
  start({FakeBackend::profile("a", "a:1", "ka")});
  // Five more than the limit, numbered from 0, so the entries 0 to 4 are dropped and the first one
  // shown is "5".
  for (int i = 0; i < kMaxLogEntries + 5; ++i) backend.runLog.push_back(entry(std::to_string(i)));
  app.navigate(1);
  EXPECT_EQ(logs.count(), kMaxLogEntries);
  EXPECT_EQ(logs.data(logs.index(0), LogsModel::MessageRole).toString(), "5");

  backend.runLog = {entry("[" + profileTag("a:1|ka") + "] ok", "success"), entry("other")};
  logs.refreshLogs();
  const QString label = logs.filterLabels()[1];
  // The filter is chosen by its label, and index 1 is the first profile, after the entry for all
  // logs.
  logs.selectFilter(label);
  EXPECT_EQ(logs.count(), 1);
  app.navigate(0);
  app.navigate(1);
  EXPECT_EQ(logs.filter(), label);  // survives page changes

  // The chosen label no longer exists after the refresh. Falling back to all logs shows both
  // entries instead of leaving an empty page under a filter that can't be seen in the list.
  backend.profiles.clear();
  app.refreshFromBackend();
  EXPECT_EQ(logs.filter(), "全部日志");
  EXPECT_EQ(logs.count(), 2);

  logs.clearLogs();
  EXPECT_EQ(logs.count(), 0);
  EXPECT_EQ(takeNotices(), (std::vector<Notice>{{"日志已清空", "success"}}));
}

TEST_F(ViewModels, NavigationRefreshesTheLogsOnlyWhenThePageChanges) {
  start({});
  backend.runLog = {entry("one")};
  // Entering the page reads the run log, so the entry is there without waiting for a refresh.
  app.navigate(1);
  EXPECT_EQ(logs.count(), 1);
  backend.runLog.push_back(entry("two"));
  app.navigate(1);  // the current item: nothing
  EXPECT_EQ(logs.count(), 1);
  app.refreshFromBackend();  // the periodic refresh on the logs page re-reads the run log
  EXPECT_EQ(logs.count(), 2);
}

// The logs page's tools: a profile's logs with a search and a level filter, marks on the
// matches, rows picked and copied, an export of what is shown, and clearing by profile.
class LogTools : public ViewModels {
 protected:
  // Five entries, four of profile a and one of profile b, each with its level in front of the tag.
  // Changing this set changes the counts in the tests below. The page opens on profile a, so b's
  // error should appear in none of the lists.
  void SetUp() override {
    start({FakeBackend::profile("a", "a:1", "ka"), FakeBackend::profile("b", "b:2", "kb")});
    const std::string a = "[" + profileTag("a:1|ka") + "] ";
    const std::string b = "[" + profileTag("b:2|kb") + "] ";
    backend.runLog = {entry("[I] " + a + "Successful connection", "success"),
                      entry("[D] " + a + "new tcp connection to 127.0.0.1:80"),
                      entry("[W] " + a + "connect to 127.0.0.1:81 error", "warning"),
                      entry("[E] " + b + "Accept server data error EOF", "error"),
                      entry("[I] " + a + "reported local addr: <1.2.3.4>")};
    app.navigate(1);
    logs.selectFilter(logs.filterLabels()[1]);  // profile a
  }
  // Cuts each message behind the second "] ", that is behind level and tag: "[D] [tag] new tcp
  // connection" becomes "new tcp connection". The expectations then don't have to repeat the
  // computed tag.
  QStringList messages() {
    QStringList out;
    for (int r = 0; r < logs.count(); ++r) {
      out << logs.data(logs.index(r), LogsModel::MessageRole).toString().section("] ", 2);
    }
    return out;
  }
};

TEST_F(LogTools, SearchAndLevelNarrowTheProfilesEntries) {
  EXPECT_EQ(logs.count(), 4);
  // Three of a's four lines contain "connect" in some spelling of case; the one about the local
  // address does not.
  logs.setSearch("CONNECT");  // case-insensitive, within profile a only
  EXPECT_EQ(messages(), (QStringList{"Successful connection", "new tcp connection to 127.0.0.1:80",
                                     "connect to 127.0.0.1:81 error"}));
  // The index is a lowest level, applied on top of the search: 0 shows everything, 1 drops the
  // debug line, 2 keeps warnings and errors, 3 errors alone. The last list is empty because the
  // one error belongs to profile b.
  const struct {
    int level;
    QStringList shown;
  } levels[] = {
      {0,
       {"Successful connection", "new tcp connection to 127.0.0.1:80",
        "connect to 127.0.0.1:81 error"}},
      {1, {"Successful connection", "connect to 127.0.0.1:81 error"}},
      {2, {"connect to 127.0.0.1:81 error"}},
      {3, {}},
  };
  for (const auto& l : levels) {
    SCOPED_TRACE(l.level);
    logs.selectLevel(l.level);
    EXPECT_EQ(messages(), l.shown);
  }
  // Both filters are undone, and the four entries must come back: narrowing hides entries and does
  // not drop them.
  logs.selectLevel(0);
  logs.setSearch("");
  EXPECT_EQ(logs.count(), 4);
}

TEST_F(LogTools, MatchesAreMarkedAndTheRestOfTheLineIsEscaped) {
  logs.setSearch("addr");
  ASSERT_EQ(logs.count(), 1);
  const QString rich = logs.data(logs.index(0), LogsModel::RichLineRole).toString();
  EXPECT_TRUE(rich.contains("color:#000000\">addr</span>: &lt;1.2.3.4&gt;")) << rich.toStdString();
  EXPECT_TRUE(logs.highlighting());
}

TEST_F(LogTools, PickedRowsAreCopiedInOrder) {
  // Row 2 is picked first and becomes the anchor, the shift click on row 0 extends the selection
  // upwards over rows 0 to 2, and the control click takes row 1 out again.
  logs.selectRow(2, Qt::NoModifier);
  logs.selectRow(0, Qt::ShiftModifier);    // 0..2
  logs.selectRow(1, Qt::ControlModifier);  // toggled off
  EXPECT_EQ(logs.selectedCount(), 2);
  EXPECT_TRUE(logs.data(logs.index(0), LogsModel::SelectedRole).toBool());
  EXPECT_FALSE(logs.data(logs.index(1), LogsModel::SelectedRole).toBool());
  logs.copySelection();
  const QString line0 = logs.data(logs.index(0), LogsModel::LineRole).toString();
  const QString line2 = logs.data(logs.index(2), LogsModel::LineRole).toString();
  // The lines come in the order of the rows, not of the clicks, and the last one ends with a line
  // break too.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), line0 + "\n" + line2 + "\n");
  EXPECT_EQ(takeNotices(), (std::vector<Notice>{{"已复制 2 行", "success"}}));
  // New entries keep the selection; a new search starts it over.
  backend.runLog.push_back(entry("[I] [" + profileTag("a:1|ka") + "] later"));
  // The new entry is appended behind the selected rows, so refreshing keeps both of them picked. A
  // search changes what the rows stand for, so there the selection is dropped.
  logs.refreshLogs();
  EXPECT_EQ(logs.selectedCount(), 2);
  logs.setSearch("later");
  EXPECT_EQ(logs.selectedCount(), 0);
}

TEST_F(LogTools, AnExportWritesWhatIsShownAndAFailureSaysWhy) {
  // Level 2 leaves one line of profile a, the warning, so the file must hold that line alone and
  // not the whole run log.
  logs.selectLevel(2);
  // The process id in the name keeps test runs at the same time from writing the same file.
  const QString path = QDir::temp().filePath("vex-log-export-" +
                                             QString::number(QCoreApplication::applicationPid()));
  logs.exportTo(QUrl::fromLocalFile(path));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(file.readAll()),
            logs.data(logs.index(0), LogsModel::LineRole).toString() + "\n");
  file.remove();
  EXPECT_EQ(takeNotices(), (std::vector<Notice>{{"日志已导出到 " + path, "success"}}));

  logs.exportTo(QUrl::fromLocalFile("/nonexistent-folder/x.txt"));
  const auto failed = takeNotices();
  ASSERT_EQ(failed.size(), 1u);
  // Just the prefix is compared, because the reason after it comes from the system and varies.
  EXPECT_TRUE(failed[0].text.startsWith("导出日志失败: ")) << failed[0].text.toStdString();
  EXPECT_EQ(failed[0].type, "error");
}

TEST_F(LogTools, ClearingUnderAProfileFilterAsksAndCanClearOnlyThatProfile) {
  // With a profile filter set, clearing could mean this profile or everything, so the request
  // opens a question and leaves the log as it is.
  logs.requestClear();
  EXPECT_TRUE(logs.clearScopeOpen());
  EXPECT_EQ(backend.runLog.size(), 5u);  // nothing cleared before the answer
  logs.clearFilteredProfile();
  EXPECT_FALSE(logs.clearScopeOpen());
  // Five entries less the four of profile a. The page is still filtered on a and so shows none,
  // although the log is not empty.
  ASSERT_EQ(backend.runLog.size(), 1u);  // only profile b's entry is left
  EXPECT_EQ(logs.count(), 0);
  takeNotices();

  logs.selectFilter("全部日志");
  // The remaining entry belongs to profile b. Without a filter there is nothing to ask, so it is
  // cleared along with the rest at once.
  logs.requestClear();  // no filter: clears at once
  EXPECT_FALSE(logs.clearScopeOpen());
  EXPECT_TRUE(backend.runLog.empty());
  EXPECT_EQ(takeNotices(), (std::vector<Notice>{{"日志已清空", "success"}}));
}

TEST_F(ViewModels, WakingFromSleepHasTheSessionsCheckTheirPaths) {
  start({});
  platform.wake();
  // Exactly one report to the core for one wake-up.
  EXPECT_EQ(backend.networkChanges, 1);
}

TEST_F(LogTools, TheLogFolderIsTheStoredOneOrTheDefault) {
  EXPECT_EQ(app.logFolder(), "/logs");
  backend.storedSettings = GuiSettings{true, true, "", "auto"};
  // The stored settings were replaced without loading them into the state again, so the folder is
  // read from the store when it is asked for.
  EXPECT_EQ(app.logFolder(), QString::fromStdString(backend.defaultLogDir));
  app.openLogFolder();
  // The folder is opened through the platform, and the dummy one records the address instead of
  // starting a file manager. It is waited for because the call may complete after openLogFolder
  // has returned.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !platform.opened.isEmpty(); }));
  EXPECT_EQ(platform.opened.back(),
            QUrl::fromLocalFile(QString::fromStdString(backend.defaultLogDir)).toString());
}

}  // namespace
}  // namespace vex

// The profile store over a temporary data file and a supervisor with scripted sessions.
#include "app/profile_store.hpp"

#include "app/data_file.hpp"
#include "unit/app/scripted_supervisor.hpp"

#include "support/quick_start_text.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vex {
namespace {

namespace fs = std::filesystem;
using test::eventually;

using test::base64;

// Drives the store through adds, edits, removals, imports and certificate pins, then compares what
// it reports with what stands in the data file. Sessions start and stop through the supervisor,
// whose scripted sessions land in a shared record that the tests poll before they look at a
// session. A client is identified by address and key joined as "h:1|k1"; the name is not part of
// that identity. Calls that return an error count as successful when the result tests false, hence
// the many EXPECT_FALSE checks.
class ProfileStoreTest : public ::testing::Test {
 protected:
  // The process id keeps test processes running side by side apart. Removing the folder first
  // clears what an aborted run with the same id left, so each test starts without a data file.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vxc-profile-store-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    // Clients are forgotten while the folder and the environment variable still stand, so a client
    // that a test left running does not outlive them.
    for (const auto& c : store_.snapshotShortcuts()) supervisor_->Forget(clientIdOf(c));
    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(root_);
  }

  ShortClient profile(std::string name, std::string addr, std::string key) {
    return ShortClient{std::move(name), std::move(addr), std::move(key)};
  }
  // The lock is needed because sessions can be recorded while the test is running; tests wait with
  // eventually() for the count to change.
  std::size_t sessionCount() {
    std::lock_guard lock(recorded_->mu);
    return recorded_->sessions.size();
  }
  // at() throws for a session that has not been recorded yet, so wait for sessionCount() first.
  // The shared pointer stays usable after the lock is released.
  std::shared_ptr<test::ScriptedSession> session(std::size_t index) {
    std::lock_guard lock(recorded_->mu);
    return recorded_->sessions.at(index);
  }

  fs::path root_;
  // Declaration order matters: the supervisor is built from the record and the store from the
  // supervisor, and destruction runs the other way round.
  std::shared_ptr<test::Recorded> recorded_ = std::make_shared<test::Recorded>();
  std::shared_ptr<Supervisor> supervisor_ = Supervisor::Create(test::scriptedOptions(recorded_));
  ProfileStore store_{supervisor_};
};

TEST_F(ProfileStoreTest, ChangesAreSavedAndReadBack) {
  store_.addShortcut(profile("a", "h:1", "k1"));
  store_.addShortcut(profile("b", "h:2", "k2"));
  // A second store shares no profile list with the first, so what it returns must have come from
  // the file.
  ProfileStore reloaded(supervisor_);
  const auto list = reloaded.GetShortcuts();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].Name, "b");
  EXPECT_EQ(list[0].Status, "stopped");
}

TEST_F(ProfileStoreTest, SavingKeepsTheSettingsAndRunStatesOfTheFile) {
  std::ofstream(getStoragePath()) << R"({"shortcuts":[],"settings":{"themeMode":"dark"},
      "clientStates":{"h:1|k1":"connected"}})";
  // Reads the prepared file before the change, so the save that follows has settings and run
  // states to carry over.
  store_.GetShortcuts();
  store_.addShortcut(profile("a", "h:1", "k1"));
  auto document = loadPersistentStore();
  ASSERT_TRUE(document.ok());
  EXPECT_EQ(document->Settings.ThemeMode, "dark");
  EXPECT_EQ(document->ClientStates.at("h:1|k1"), "connected");
  EXPECT_EQ(document->Shortcuts->size(), 1u);
}

TEST_F(ProfileStoreTest, ADamagedFileNeverCostsTheProfilesHeldInMemory) {
  store_.addShortcut(profile("a", "h:1", "k1"));
  // Opening the stream truncates the file, so the first profile now exists only in memory. The
  // next add must write both profiles over the damaged text.
  std::ofstream(getStoragePath()) << "garbage";
  store_.addShortcut(profile("b", "h:2", "k2"));
  auto document = loadPersistentStore();
  ASSERT_TRUE(document.ok()) << document.error().message();
  EXPECT_EQ(document->Shortcuts->size(), 2u);
}

TEST_F(ProfileStoreTest, EditRefusesADuplicateAndAMissingProfile) {
  store_.addShortcut(profile("a", "h:1", "k1"));
  store_.addShortcut(profile("b", "h:2", "k2"));
  // Only address and key decide a duplicate: the edit keeps the name "a" but takes h:2 and k2 from
  // "b", so it is refused.
  EXPECT_EQ(store_.UpdateShortcut("a", "h:1", "k1", profile("a", "h:2", "k2")).message(),
            "该客户端已存在，不能重复添加");
  EXPECT_EQ(store_.UpdateShortcut("x", "h:9", "k9", profile("x", "h:9", "k9")).message(),
            "客户端不存在");
  // Keeping its own address and key does not make a profile a duplicate of itself.
  EXPECT_FALSE(store_.UpdateShortcut("a", "h:1", "k1", profile("renamed", "h:1", "k1")));
  EXPECT_EQ(store_.snapshotShortcuts()[0].Name, "renamed");
}

TEST_F(ProfileStoreTest, RenamingARunningProfileRestartsItsClient) {
  store_.addShortcut(profile("a", "h:1", "k1"));
  supervisor_->ToggleClient("a", "h:1", "k1", false, true);
  ASSERT_TRUE(eventually([&] { return sessionCount() == 1; }));
  // The identity h:1|k1 stays the same, yet the rename must close the first session and open a
  // second one.
  EXPECT_FALSE(store_.UpdateShortcut("a", "h:1", "k1", profile("renamed", "h:1", "k1")));
  ASSERT_TRUE(eventually([&] { return sessionCount() == 2; }));
  EXPECT_GE(session(0)->closes.load(), 1);
  EXPECT_TRUE(supervisor_->IsRunning("h:1|k1"));
}

TEST_F(ProfileStoreTest, RemovingARunningProfileStopsItFirst) {
  store_.addShortcut(profile("a", "h:1", "k1"));
  supervisor_->ToggleClient("a", "h:1", "k1", false, true);
  ASSERT_TRUE(eventually([&] { return sessionCount() == 1; }));
  session(0)->connect();
  ASSERT_TRUE(eventually([&] { return store_.snapshotShortcuts()[0].Status == "connected"; }));
  EXPECT_FALSE(store_.RemoveShortcut("a", "h:1", "k1"));
  // Checked without waiting: the client must already be stopped when RemoveShortcut returns.
  EXPECT_FALSE(supervisor_->IsRunning("h:1|k1"));
  EXPECT_TRUE(store_.snapshotShortcuts().empty());
  EXPECT_FALSE(store_.RemoveShortcut("a", "h:1", "k1"));  // not there: still a success
}

TEST_F(ProfileStoreTest, QuickStartImportRefusesAProfileAlreadyThere) {
  // The second command differs in name and TLS flag but repeats h:1 and k1, so it is refused and
  // the stored profile keeps TLS on.
  EXPECT_FALSE(store_.AddShortcutFromBase64(base64("vex:office|h:1|k1|true")));
  EXPECT_EQ(store_.AddShortcutFromBase64(base64("vex:other name|h:1|k1|false")).message(),
            "该客户端已被添加");
  const auto list = store_.snapshotShortcuts();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].TLS);
  EXPECT_EQ(store_.AddShortcutFromBase64("").message(), "无效的启动命令");
}

// A data file as an earlier version wrote it: no profile carries a pinned certificate.
constexpr std::string_view kFileWithoutPins = R"({
  "shortcuts": [
    {
      "name": "office",
      "addr": "h:1",
      "key": "k1",
      "tls": true,
      "running": false,
      "error": "",
      "status": ""
    },
    {
      "name": "lab",
      "addr": "h:2",
      "key": "k2",
      "tls": false,
      "running": false,
      "error": "",
      "status": ""
    }
  ],
  "settings": {
    "startupEnabled": false,
    "rememberClientState": true,
    "logDir": "",
    "themeMode": "dark"
  },
  "clientStates": {
    "h:1|k1": "connected"
  }
})";

std::string fileText() {
  std::ifstream in(getStoragePath(), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The comparison is byte for byte, so field order, indentation and the missing final newline all
// count. find() stops at the first status field, which belongs to "office" (h:1|k1), so the
// expected text gains one line there and "lab" stays without a pin field.
TEST_F(ProfileStoreTest, AFileWithoutPinsSavesUnchangedButForThePinOfTheFirstUse) {
  std::ofstream(getStoragePath(), std::ios::binary) << kFileWithoutPins;
  store_.GetShortcuts();
  EXPECT_EQ(store_.pinnedCertificate("h:1|k1"), "");

  store_.pinCertificate("h:1|k1", "SHA256:first");
  std::string expected(kFileWithoutPins);
  const std::string firstStatus = "\"status\": \"\"";
  expected.insert(expected.find(firstStatus) + firstStatus.size(),
                  ",\n      \"certFingerprint\": \"SHA256:first\"");
  EXPECT_EQ(fileText(), expected);
  EXPECT_EQ(store_.pinnedCertificate("h:1|k1"), "SHA256:first");
}

TEST_F(ProfileStoreTest, AFirstUseNeverReplacesAPinThatIsAlreadyThere) {
  store_.addShortcut(ShortClient{.Addr = "h:1", .Key = "k1", .CertFingerprint = "SHA256:kept"});
  // The late pin is ignored without an error; the reloaded store shows that the file kept the
  // first one too.
  store_.pinCertificate("h:1|k1", "SHA256:late");
  ProfileStore reloaded(supervisor_);
  reloaded.loadShortcuts();
  EXPECT_EQ(reloaded.pinnedCertificate("h:1|k1"), "SHA256:kept");
}

// A pin belongs to the server at an address. With h:1 unchanged, an empty pin in the edit means
// keep the old one and a filled one replaces it; moving to h:9 drops the pin even if the edit
// carries one.
TEST_F(ProfileStoreTest, AnEditKeepsThePinUnlessItAcceptsANewOneOrTheAddressChanges) {
  struct Case {
    const char* label;
    std::string newAddr;
    std::string recordPin;  // what the edit carries
    std::string stored;     // the pin afterwards
  };
  const Case cases[] = {
      {"renamed only", "h:1", "", "SHA256:old"},
      {"new certificate accepted", "h:1", "SHA256:new", "SHA256:new"},
      {"another server", "h:9", "", ""},
      {"another server, with a pin", "h:9", "SHA256:new", ""},
  };
  for (const auto& c : cases) {
    // The cases share one store, so the profile left by the previous case, at h:1 or h:9, is
    // removed first.
    for (const auto& p : store_.snapshotShortcuts()) store_.RemoveShortcut(p.Name, p.Addr, p.Key);
    store_.addShortcut(
        ShortClient{.Name = "a", .Addr = "h:1", .Key = "k1", .CertFingerprint = "SHA256:old"});
    ShortClient edited{.Name = "b", .Addr = c.newAddr, .Key = "k1", .CertFingerprint = c.recordPin};
    ASSERT_FALSE(store_.UpdateShortcut("a", "h:1", "k1", edited)) << c.label;
    // Looked up under the new identity, such as "h:9|k1", then checked in the file as well.
    EXPECT_EQ(store_.pinnedCertificate(c.newAddr + "|k1"), c.stored) << c.label;
    EXPECT_EQ(loadPersistentStore()->Shortcuts->at(0).CertFingerprint, c.stored) << c.label;
  }
}

}  // namespace
}  // namespace vex

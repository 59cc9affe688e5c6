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

class ProfileStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vxc-profile-store-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    for (const auto& c : store_.snapshotShortcuts()) supervisor_->Forget(clientIdOf(c));
    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(root_);
  }

  ShortClient profile(std::string name, std::string addr, std::string key) {
    return ShortClient{std::move(name), std::move(addr), std::move(key)};
  }
  std::size_t sessionCount() {
    std::lock_guard lock(recorded_->mu);
    return recorded_->sessions.size();
  }
  std::shared_ptr<test::ScriptedSession> session(std::size_t index) {
    std::lock_guard lock(recorded_->mu);
    return recorded_->sessions.at(index);
  }

  fs::path root_;
  std::shared_ptr<test::Recorded> recorded_ = std::make_shared<test::Recorded>();
  std::shared_ptr<Supervisor> supervisor_ = Supervisor::Create(test::scriptedOptions(recorded_));
  ProfileStore store_{supervisor_};
};

TEST_F(ProfileStoreTest, ChangesAreSavedAndReadBack) {
  store_.addShortcut(profile("a", "h:1", "k1"));
  store_.addShortcut(profile("b", "h:2", "k2"));
  ProfileStore reloaded(supervisor_);
  const auto list = reloaded.GetShortcuts();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].Name, "b");
  EXPECT_EQ(list[0].Status, "stopped");
}

TEST_F(ProfileStoreTest, SavingKeepsTheSettingsAndRunStatesOfTheFile) {
  std::ofstream(getStoragePath()) << R"({"shortcuts":[],"settings":{"themeMode":"dark"},
      "clientStates":{"h:1|k1":"connected"}})";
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
  std::ofstream(getStoragePath()) << "garbage";
  store_.addShortcut(profile("b", "h:2", "k2"));
  auto document = loadPersistentStore();
  ASSERT_TRUE(document.ok()) << document.error().message();
  EXPECT_EQ(document->Shortcuts->size(), 2u);
}

TEST_F(ProfileStoreTest, EditRefusesADuplicateAndAMissingProfile) {
  store_.addShortcut(profile("a", "h:1", "k1"));
  store_.addShortcut(profile("b", "h:2", "k2"));
  EXPECT_EQ(store_.UpdateShortcut("a", "h:1", "k1", profile("a", "h:2", "k2")).message(),
            "该客户端已存在，不能重复添加");
  EXPECT_EQ(store_.UpdateShortcut("x", "h:9", "k9", profile("x", "h:9", "k9")).message(),
            "客户端不存在");
  EXPECT_FALSE(store_.UpdateShortcut("a", "h:1", "k1", profile("renamed", "h:1", "k1")));
  EXPECT_EQ(store_.snapshotShortcuts()[0].Name, "renamed");
}

TEST_F(ProfileStoreTest, RenamingARunningProfileRestartsItsClient) {
  store_.addShortcut(profile("a", "h:1", "k1"));
  supervisor_->ToggleClient("a", "h:1", "k1", false, true);
  ASSERT_TRUE(eventually([&] { return sessionCount() == 1; }));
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
  EXPECT_FALSE(supervisor_->IsRunning("h:1|k1"));
  EXPECT_TRUE(store_.snapshotShortcuts().empty());
  EXPECT_FALSE(store_.RemoveShortcut("a", "h:1", "k1"));  // not there: still a success
}

TEST_F(ProfileStoreTest, QuickStartImportRefusesAProfileAlreadyThere) {
  EXPECT_FALSE(store_.AddShortcutFromBase64(base64("vex:office|h:1|k1|true")));
  EXPECT_EQ(store_.AddShortcutFromBase64(base64("vex:other name|h:1|k1|false")).message(),
            "该客户端已被添加");
  const auto list = store_.snapshotShortcuts();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].TLS);
  EXPECT_EQ(store_.AddShortcutFromBase64("").message(), "无效的启动命令");
}

}  // namespace
}  // namespace vex

// The settings section as the settings page and the start-up see it: defaults, the
// false/false rule, what the start-at-login switch shows against what start-up registers, when
// the open-at-login service is asked, and the folder picker's seam.
#include "app/app_log.hpp"
#include "app/app_settings.hpp"
#include "app/data_file.hpp"
#include "support/environment.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace vex {
namespace {

namespace fs = std::filesystem;
using platform::RecordingStartupService;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at once out of each other's folder. Tests
    // within one process share the path, hence the removal before it is created.
    root_ = fs::temp_directory_path() / ("vxc-settings-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    test::useConfigHome(root_);
  }
  void TearDown() override {
    // A test may have put the app log inside root_, so the file is let go before the folder is
    // deleted.
    appLog().setFile(nullptr);
    test::useConfigHome({});
    fs::remove_all(root_);
  }

  // The argument is pasted in as the value of "settings", so it must be a complete JSON object.
  // The profile "kept" lets a test see whether saving settings leaves the rest of the document
  // alone.
  void storeSettings(const std::string& settingsJson) {
    std::ofstream(getStoragePath(), std::ios::binary)
        << R"({"shortcuts":[{"name":"kept","addr":"a:1","key":"k"}],"settings":)" << settingsJson
        << "}";
  }
  // A failed load is recorded as a test failure and still returns default settings, so the caller
  // never dereferences an empty result.
  static GuiSettings stored() {
    auto loaded = loadPersistentStore();
    EXPECT_TRUE(loaded.ok());
    return loaded ? loaded->Settings : GuiSettings{};
  }
  fs::path defaultLogs() const { return root_ / "vxc" / "logs"; }
  // StartupEnabled is not looked at here; a test that depends on it checks it separately.
  void expectDefaults(const GuiSettings& s) const {
    EXPECT_TRUE(s.RememberClientState);
    EXPECT_EQ(s.LogDir, defaultLogs().string());
    EXPECT_EQ(s.ThemeMode, "auto");
  }

  fs::path root_;
  // Shared with the AppSettings under test, so its recorded calls stay readable from the test.
  std::shared_ptr<RecordingStartupService> service_ = std::make_shared<RecordingStartupService>();
};

TEST_F(SettingsTest, WithoutADataFileTheDefaultsApplyAndTheLogsFolderIsCreated) {
  AppSettings settings(service_);
  expectDefaults(settings.GetGuiSettings());
  EXPECT_TRUE(fs::is_directory(defaultLogs()));
  // The same defaults for a file that does not load.
  std::ofstream(getStoragePath()) << "[ broken";
  // The same object gives the defaults again although the file was written after it was built, so
  // the file has to be read on each call.
  expectDefaults(settings.GetGuiSettings());
}

TEST_F(SettingsTest, GapsAreFilledAndBothFlagsOffReadAsRemembering) {
  storeSettings(
      R"({"startupEnabled":false,"rememberClientState":false,"logDir":"","themeMode":""})");
  AppSettings settings(service_);
  // Empty strings count as gaps like missing values. Of the two false flags only
  // rememberClientState is turned to true; startupEnabled stays false.
  expectDefaults(settings.GetGuiSettings());
  EXPECT_FALSE(settings.GetGuiSettings().StartupEnabled);

  // One flag off is kept as stored.
  storeSettings(
      R"({"startupEnabled":false,"rememberClientState":true,"logDir":"/x","themeMode":"dark"})");
  const GuiSettings t = settings.GetGuiSettings();
  EXPECT_FALSE(t.StartupEnabled);
  EXPECT_EQ(t.LogDir, "/x");
  EXPECT_EQ(t.ThemeMode, "dark");
}

TEST_F(SettingsTest, AfterFalseFalseTheFirstSaveAsShownLeavesStartAtLoginOff) {
  storeSettings(R"({"startupEnabled":false,"rememberClientState":false})");
  AppSettings settings(service_);
  const GuiSettings shown = settings.GetGuiSettings();
  // An Error converts to true when it holds a failure, so EXPECT_FALSE means that the save
  // succeeded. The values are those the page showed: false and true, where the file held false and
  // false. The start-at-login flag is therefore unchanged and the service is not called, while the
  // other flag is stored as true.
  EXPECT_FALSE(settings.SaveGuiSettings(
      {shown.StartupEnabled, shown.RememberClientState, shown.LogDir, shown.ThemeMode}));
  EXPECT_TRUE(service_->calls.empty());
  EXPECT_FALSE(stored().StartupEnabled);
  EXPECT_TRUE(stored().RememberClientState);
  // The rest of the document is kept.
  EXPECT_EQ(loadPersistentStore()->Shortcuts->at(0).Name, "kept");
}

TEST_F(SettingsTest, WhatTheStartAtLoginSwitchShowsIsWhatStartUpRegisters) {
  struct Case {
    const char* name;
    const char* document;  // nullptr: no data file
  };
  const Case cases[] = {
      {"no data file (first start)", nullptr},
      {"a damaged data file", "[ broken"},
      {"both flags off", R"({"settings":{"startupEnabled":false,"rememberClientState":false}})"},
      {"start at login off", R"({"settings":{"startupEnabled":false,"rememberClientState":true}})"},
      {"start at login on", R"({"settings":{"startupEnabled":true,"rememberClientState":false}})"},
      {"both on", R"({"settings":{"startupEnabled":true,"rememberClientState":true}})"},
  };
  for (const Case& c : cases) {
    // Both ways: whatever the service held before the start.
    for (bool registeredBefore : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (registeredBefore ? ", registered" : ", unregistered"));
      // Without this the "no data file" case would find the document of the round before.
      fs::remove(getStoragePath());
      if (c.document) std::ofstream(getStoragePath(), std::ios::binary) << c.document;
      // A fresh service for each round, already on or off, so a start-up that leaves a wrong
      // registration in place shows up in one of the two rounds.
      auto service = std::make_shared<RecordingStartupService>(registeredBefore);
      syncStartupState(*service);
      // Only agreement is asked for, not a particular value: the switch and the registration must
      // follow the same reading of the file.
      EXPECT_EQ(AppSettings(service).GetGuiSettings().StartupEnabled, service->isEnabled());
    }
  }
}

TEST_F(SettingsTest, AnUnchangedFlagNeverReachesTheServiceEvenWhenTheServiceDisagrees) {
  storeSettings(
      R"({"startupEnabled":true,"rememberClientState":true,"logDir":"/logs","themeMode":"auto"})");
  AppSettings settings(service_);  // the service says off, the file says on
  // The new flag is compared with the stored one: true against true is no change, even though the
  // service reports off.
  EXPECT_FALSE(settings.SaveGuiSettings({true, false, "/other", "light"}));
  EXPECT_TRUE(service_->calls.empty());
  const GuiSettings s = stored();
  EXPECT_FALSE(s.RememberClientState);
  EXPECT_EQ(s.LogDir, "/other");
  EXPECT_EQ(s.ThemeMode, "light");
}

TEST_F(SettingsTest, TheLanguageChoiceComesBackFromTheDataFile) {
  AppSettings settings(service_);
  // The empty choice comes last, so it has to replace "zh" and cannot pass as a value left unset.
  for (const char* language : {"en", "zh", ""}) {
    SCOPED_TRACE(language);
    EXPECT_FALSE(settings.SaveGuiSettings({false, true, "/logs", "auto", language}));
    EXPECT_EQ(settings.GetGuiSettings().Language, language);
  }
}

TEST_F(SettingsTest, AnEmptyLogFolderIsSavedAsTheResolvedOne) {
  AppSettings settings(service_);
  EXPECT_FALSE(settings.SaveGuiSettings({false, true, "", "auto"}));
  // Read from the file, which shows that the default is filled in on saving and not just on
  // reading.
  EXPECT_EQ(stored().LogDir, defaultLogs().string());
  EXPECT_TRUE(service_->calls.empty());  // no file: stored flag off, new flag off
}

TEST_F(SettingsTest, AServiceFailureIsReportedAndLoggedButTheSettingsStaySaved) {
  auto writer = newRotatingFileWriter(root_ / "app.log");
  ASSERT_TRUE(writer.ok());
  appLog().setFile(std::move(*writer));
  // With no data file the stored flag is off, so saving it as on does reach the service, which
  // then fails.
  service_->failWith = Error::Message("permission denied");
  AppSettings settings(service_);
  const Error err = settings.SaveGuiSettings({true, true, "/logs", "dark"});
  // The returned text joins the action and the cause with a colon; the log record checked below
  // keeps them apart as msg and err.
  EXPECT_EQ(err.message(), "设置开机启动失败: permission denied");
  EXPECT_TRUE(stored().StartupEnabled);
  EXPECT_EQ(stored().ThemeMode, "dark");
  appLog().setFile(nullptr);
  std::ifstream in(root_ / "app.log");
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(
      log.find(
          R"("level":"ERROR","msg":"设置开机启动失败","enabled":true,"err":"permission denied")"),
      std::string::npos)
      << log;
}

TEST_F(SettingsTest, ASaveOverADamagedFileLetsTheProfilesBeWrittenBack) {
  std::ofstream(getStoragePath()) << "{ damaged";
  AppSettings settings(service_);
  int rebuilt = 0;
  // Runs within SaveGuiSettings while the store's lock is held, which is why it uses the Locked
  // functions.
  settings.setRebuiltDocumentHook([&] {
    ++rebuilt;
    PersistentStore document = loadForUpdateLocked().document;  // storeMu is held
    document.Shortcuts = std::vector<ShortClient>{{"in memory", "a:1", "k"}};
    savePersistentStoreLocked(document);
  });
  EXPECT_FALSE(settings.SaveGuiSettings({false, true, "/logs", "dark"}));
  EXPECT_EQ(rebuilt, 1);
  // The hook rewrote the document with its own profiles, and the theme from the save must be there
  // beside them.
  EXPECT_EQ(stored().ThemeMode, "dark");
  EXPECT_EQ(loadPersistentStore()->Shortcuts->at(0).Name, "in memory");

  EXPECT_FALSE(settings.SaveGuiSettings({false, true, "/logs", "light"}));
  EXPECT_EQ(rebuilt, 1);  // a sound file needs no rebuilding
}

TEST_F(SettingsTest, TheDefaultLogFolderIsNamedWithoutBeingCreated) {
  AppSettings settings(service_);
  EXPECT_EQ(settings.GetDefaultLogDir(), (root_ / "vxc" / "logs").string());
  // SetUp makes only root_, so a folder found here would come from the call above. GetGuiSettings,
  // in contrast, does create it.
  EXPECT_FALSE(fs::exists(root_ / "vxc" / "logs"));
}

TEST_F(SettingsTest, TheFolderPickerStartsAtTheStoredFolderAndACancelChangesNothing) {
  storeSettings(R"({"startupEnabled":true,"rememberClientState":true,"logDir":"/var/log/vxc"})");
  FolderDialogRequest asked;
  // The dialog captures this by reference, so assigning to it later changes what the next
  // SelectDirectory gets.
  Result<std::vector<std::string>> answer = std::vector<std::string>{};
  AppSettings settings(service_, [&](const FolderDialogRequest& request) {
    asked = request;
    return answer;
  });
  // The whole encoded document is compared, so a change to any encoded field would be noticed.
  const std::string before = encodePersistentStore(loadPersistentStore().value());

  auto cancelled = settings.SelectDirectory();
  ASSERT_TRUE(cancelled.ok());
  // The dialog reports a cancel as an empty list, which becomes a successful empty path and not an
  // error.
  EXPECT_EQ(*cancelled, "");
  EXPECT_EQ(asked.title, "选择日志目录");
  EXPECT_EQ(asked.startFolder, "/var/log/vxc");
  EXPECT_TRUE(asked.foldersOnly);
  EXPECT_FALSE(asked.multiple);
  EXPECT_EQ(encodePersistentStore(loadPersistentStore().value()), before);

  // The request asks for one folder; if the dialog still returns two, the first is taken.
  answer = std::vector<std::string>{"/chosen", "/second"};
  EXPECT_EQ(settings.SelectDirectory().value(), "/chosen");

  answer = Error::Message("no display");
  EXPECT_EQ(settings.SelectDirectory().error().message(), "no display");

  EXPECT_FALSE(AppSettings(service_).SelectDirectory().ok());  // no dialog at all
}

}  // namespace
}  // namespace vex

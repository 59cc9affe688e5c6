// The data file cannot be written while profiles run: saves fail without a crash, leave the
// old file as it was and cost nothing held in memory, the failure is recorded in the app log,
// a settings save says it failed, and once the file can be written again the next save of
// each part writes it whole. The ways a save can be refused are faults a root user meets too
// (permissions alone only stop others), so most of the cases run everywhere.
#include "app/app_log.hpp"
#include "app/app_settings.hpp"
#include "app/data_file.hpp"
#include "app/profile_store.hpp"
#include "support/child_process.hpp"
#include "support/quick_start_text.hpp"
#include "unit/app/scripted_supervisor.hpp"

#include "support/run_task.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <set>

namespace vex {
namespace {

namespace fs = std::filesystem;

// One way of making the data file unwritable, and of putting things right again.
struct Fault {
  const char* name;
  // Refuses saves to the data file in `folder`; false when this process's rights would make
  // it no fault at all (the case is then skipped).
  bool (*apply)(const fs::path& folder);
  void (*undo)(const fs::path& folder);
  // Where the old data file stands while the fault lasts.
  fs::path (*oldFile)(const fs::path& folder);
  // Whether the app log can still be written during the fault.
  bool logWorks;
};

void PrintTo(const Fault& fault, std::ostream* out) {
  *out << fault.name;
}

fs::path inPlace(const fs::path& folder) {
  return folder / "vxc_data.json";
}

const Fault kFaults[] = {
    {"read-only file and folder",
     [](const fs::path& folder) {
       fs::permissions(folder / "vxc_data.json", fs::perms::owner_read);
       fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
       return ::access(folder.c_str(), W_OK) != 0;
     },
     [](const fs::path& folder) {
       fs::permissions(folder, fs::perms::owner_all);
       fs::permissions(folder / "vxc_data.json", fs::perms::owner_read | fs::perms::owner_write);
     },
     inPlace, true},
    // A full disk: no file may grow by a single byte (SIGXFSZ ignored, so writes fail with
    // EFBIG instead of ending the process).
    {"no room for one more byte",
     [](const fs::path&) {
       std::signal(SIGXFSZ, SIG_IGN);
       rlimit limit{};
       ::getrlimit(RLIMIT_FSIZE, &limit);
       limit.rlim_cur = 0;
       return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
     },
     [](const fs::path&) {
       rlimit limit{};
       ::getrlimit(RLIMIT_FSIZE, &limit);
       limit.rlim_cur = limit.rlim_max;
       ::setrlimit(RLIMIT_FSIZE, &limit);
       std::signal(SIGXFSZ, SIG_DFL);
     },
     inPlace, false},
    // The folder moved away and a file put in its place (a synchronised folder being
    // replaced, a user's mistake): nothing can be created under its path.
    {"folder replaced by a file",
     [](const fs::path& folder) {
       fs::rename(folder, folder.string() + ".away");
       std::ofstream(folder) << "not a folder";
       return true;
     },
     [](const fs::path& folder) {
       fs::remove(folder);
       fs::rename(folder.string() + ".away", folder);
     },
     [](const fs::path& folder) { return fs::path(folder.string() + ".away") / "vxc_data.json"; },
     true},
};

constexpr const char* kStartingFile = R"({
  "shortcuts": [
    {"name": "office", "addr": "h:1", "key": "k1", "tls": false},
    {"name": "lab", "addr": "h:2", "key": "k2", "tls": true}
  ],
  "settings": {"startupEnabled": true, "rememberClientState": true, "logDir": "", "themeMode": "light"},
  "clientStates": {"h:1|k1": "connected"}
})";

class ProcessFaultDataFile : public testing::TestWithParam<Fault> {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vxc-unwritable-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "logs");
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    folder_ = configFolder();
    std::ofstream(getStoragePath()) << kStartingFile;
    auto writer = newRotatingFileWriter(root_ / "logs" / "vxc-gui.log");
    ASSERT_TRUE(writer.ok());
    appLog().setFile(std::move(writer.value()));
  }
  void TearDown() override {
    for (const auto& c : store_.snapshotShortcuts()) supervisor_->Forget(clientIdOf(c));
    appLog().setFile(nullptr);
    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(root_);
  }

  std::string logDir() const { return (root_ / "logs").string(); }
  std::string appLogText() const { return test::contentsOf(root_ / "logs" / "vxc-gui.log"); }

  // The profiles as the file holds them and as memory does, in comparable form.
  static std::vector<std::string> described(const std::vector<ShortClient>& list) {
    std::vector<std::string> lines;
    for (const auto& c : list) {
      lines.push_back(c.Name + "|" + c.Addr + "|" + c.Key + (c.TLS ? "|tls" : ""));
    }
    return lines;
  }
  static std::vector<std::string> inFile() {
    auto loaded = loadPersistentStore();
    EXPECT_TRUE(loaded.ok()) << loaded.error().message();
    return loaded && loaded->Shortcuts ? described(*loaded->Shortcuts) : std::vector<std::string>{};
  }

  fs::path root_;
  fs::path folder_;
  std::shared_ptr<test::Recorded> recorded_ = std::make_shared<test::Recorded>();
  std::shared_ptr<Supervisor> supervisor_ = Supervisor::Create(test::scriptedOptions(recorded_));
  ProfileStore store_{supervisor_};
  AppSettings settings_{std::make_shared<platform::RecordingStartupService>(true)};
};

TEST_P(ProcessFaultDataFile, SavesFailQuietlyAndTheNextSaveWritesEverything) {
  const Fault& fault = GetParam();
  store_.loadShortcuts();
  supervisor_->ToggleClient("office", "h:1", "k1", false, true);
  const std::string before = test::contentsOf(getStoragePath());

  if (!fault.apply(folder_)) {
    fault.undo(folder_);
    GTEST_SKIP() << "these rights ignore the fault";
  }
  // What a user does meanwhile: import, rename the running profile, remove one, start the
  // new one, and the run states and a setting saved on the way.
  const std::string command = test::quickStartCommand("home", "h:3", "k3", true);
  const Error imported = store_.AddShortcutFromBase64(command);
  const Error renamed = store_.UpdateShortcut("office", "h:1", "k1", {"office 2", "h:1", "k1"});
  const Error removed = store_.RemoveShortcut("lab", "h:2", "k2");
  supervisor_->ToggleClient("home", "h:3", "k3", true, true);
  SaveClientStates({{"h:1|k1", "connected"}, {"h:3|k3", "connected"}});
  const Error settingsSaved = settings_.SaveGuiSettings({true, true, logDir(), "dark"});
  const std::string during = test::contentsOf(fault.oldFile(folder_));
  fault.undo(folder_);

  // The profile operations succeed for the user; the settings page hears of the failure.
  EXPECT_FALSE(imported) << imported.message();
  EXPECT_FALSE(renamed) << renamed.message();
  EXPECT_FALSE(removed) << removed.message();
  EXPECT_TRUE(settingsSaved) << "a settings save that wrote nothing reported success";
  // The file is the old one, byte for byte, with nothing left beside it.
  EXPECT_EQ(during, before);
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_)) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::set<std::string>{"vxc_data.json"});
  // Memory holds every change, and the profiles run.
  const std::vector<std::string> expected = {"office 2|h:1|k1", "home|h:3|k3|tls"};
  EXPECT_EQ(described(store_.snapshotShortcuts()), expected);
  EXPECT_TRUE(supervisor_->IsRunning("h:1|k1"));
  EXPECT_TRUE(supervisor_->IsRunning("h:3|k3"));
  if (fault.logWorks) {
    EXPECT_NE(appLogText().find("保存数据文件失败"), std::string::npos) << appLogText();
  }

  // Writable again: the next profile change writes the whole list, the next run-state and
  // settings saves theirs, and each keeps the others' parts.
  EXPECT_FALSE(store_.UpdateShortcut("home", "h:3", "k3", {"home 2", "h:3", "k3", true}));
  EXPECT_EQ(inFile(), (std::vector<std::string>{"office 2|h:1|k1", "home 2|h:3|k3|tls"}));
  SaveClientStates({{"h:1|k1", "connected"}, {"h:3|k3", "connected"}});
  EXPECT_FALSE(settings_.SaveGuiSettings({true, true, logDir(), "dark"}));
  auto document = loadPersistentStore();
  ASSERT_TRUE(document.ok()) << document.error().message();
  EXPECT_EQ(described(*document->Shortcuts), described(store_.snapshotShortcuts()));
  EXPECT_EQ(document->ClientStates,
            (std::map<std::string, std::string>{{"h:1|k1", "connected"}, {"h:3|k3", "connected"}}));
  EXPECT_EQ(document->Settings.ThemeMode, "dark");
}

INSTANTIATE_TEST_SUITE_P(Faults, ProcessFaultDataFile, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<Fault>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace vex

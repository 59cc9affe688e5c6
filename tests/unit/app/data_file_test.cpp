// The data file on disk: its place under the user's configuration folder, private safe saves,
// and damaged files kept aside instead of overwritten.
#include "app/data_file.hpp"

#include "support/environment.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace vex {
namespace {

namespace fs = std::filesystem;

// Saves and loads the data file in a real folder, one per test process, which SetUp empties and
// makes the configuration home. Tests plant a file by hand or save a document, then read it back
// through loadPersistentStore or GetClientStates. In the test process, direct calls of
// savePersistentStoreLocked are made with storeMu() held, whereas SaveClientStates and
// GetClientStates are called without it.
class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vxc-data-file-test-" + std::to_string(::getpid()));
    // Process ids come round again, so an earlier run may have left a folder of this name.
    fs::remove_all(root_);
    fs::create_directories(root_);
    test::useConfigHome(root_);
  }
  void TearDown() override {
    test::useConfigHome({});
    fs::remove_all(root_);
  }

  static void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  fs::path root_;
};

TEST_F(DataFileTest, LivesInTheConfigurationFolderJoinedWithVxc) {
  EXPECT_EQ(getStoragePath(), root_ / "vxc" / "vxc_data.json");
  // Asking for the path above is enough to make the folder. Tests that call writeFile depend on
  // this, because an ofstream creates no folders.
  EXPECT_TRUE(fs::is_directory(root_ / "vxc"));
}

TEST_F(DataFileTest, AMissingFileIsAReadErrorAndTheFirstSaveCreatesItPrivately) {
  EXPECT_FALSE(loadPersistentStore().ok());
  {
    std::lock_guard lock(storeMu());
    PersistentStore document;
    document.Shortcuts = std::vector<ShortClient>{{"n", "a:1", "secret", false, false, "", ""}};
    savePersistentStoreLocked(document);
  }
  auto loaded = loadPersistentStore();
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  EXPECT_EQ(loaded->Shortcuts->at(0).Key, "secret");
  struct stat info {};
  ASSERT_EQ(::stat(getStoragePath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The temporary file is gone: the folder holds the data file alone.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "vxc"), fs::directory_iterator()), 1);
}

TEST_F(DataFileTest, RunStatesRoundTripAndKeepTheRestOfTheDocument) {
  writeFile(getStoragePath(), R"({"shortcuts":[{"name":"kept","addr":"a:1","key":"k"}]})");
  // Only the states are passed in, so the save has to read the existing document and carry its
  // shortcuts over.
  SaveClientStates({{"a:1|k", "connected"}});
  EXPECT_EQ(GetClientStates(), (std::map<std::string, std::string>{{"a:1|k", "connected"}}));
  auto loaded = loadPersistentStore();
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->Shortcuts->at(0).Name, "kept");
}

TEST_F(DataFileTest, ADamagedFileIsKeptAsideNotOverwritten) {
  writeFile(getStoragePath(), "{ this is not json");
  EXPECT_EQ(loadPersistentStore().error().message(), "invalid storage format");
  EXPECT_TRUE(GetClientStates().empty());
  SaveClientStates({{"x|y", "stopped"}});

  // Several calls above meet the damaged file, yet exactly one copy may be set aside, with its
  // bytes unchanged.
  int asideFiles = 0;
  for (const auto& entry : fs::directory_iterator(root_ / "vxc")) {
    const std::string name = entry.path().filename().string();
    // rfind with position 0 matches only at the start of the name; what follows the prefix is left
    // open.
    if (name.rfind("vxc_data.json.broken-", 0) == 0) {
      ++asideFiles;
      std::ifstream in(entry.path());
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(text, "{ this is not json");
    }
  }
  EXPECT_EQ(asideFiles, 1);
  EXPECT_EQ(GetClientStates().at("x|y"), "stopped");
}

TEST_F(DataFileTest, ASaveThatCannotWriteIsSilentAndChangesNothing) {
  writeFile(getStoragePath(), R"({"shortcuts":[]})");
  // Without write permission on the folder no temporary file can be created in it, so the save
  // fails although the data file itself could be written.
  fs::permissions(root_ / "vxc", fs::perms::owner_read | fs::perms::owner_exec);
  if (::access((root_ / "vxc").c_str(), W_OK) == 0) {
    GTEST_SKIP() << "running with rights that ignore folder permissions";
  }
  SaveClientStates({{"x|y", "stopped"}});
  // Write permission must return before TearDown, which could not empty the folder otherwise.
  fs::permissions(root_ / "vxc", fs::perms::owner_all);
  EXPECT_TRUE(GetClientStates().empty());
}

TEST_F(DataFileTest, ASaveKilledHalfwayLeavesTheOldOrTheNewDocumentNeverATornOne) {
  PersistentStore small;
  small.Shortcuts = std::vector<ShortClient>{{"small", "a:1", "k"}};
  PersistentStore large;
  // The keys alone come to 5000 × 200 = 1,000,000 bytes, which makes a save long enough for a kill
  // to land inside it.
  large.Shortcuts =
      std::vector<ShortClient>(5000, ShortClient{"large", "b:2", std::string(200, 'k')});
  const std::string smallText = encodePersistentStore(small);
  const std::string largeText = encodePersistentStore(large);
  {
    std::lock_guard lock(storeMu());
    savePersistentStoreLocked(small);
  }
  for (int round = 0; round < 5; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child loops until it is killed, so it never returns into the test runner. It has just
      // the one thread that forked, so it saves without taking the lock.
      for (;;) {
        savePersistentStoreLocked(large);
        savePersistentStoreLocked(small);
      }
    }
    // The waits are 30, 47, 64, 81 and 98 ms, so the kills fall at different points of the save
    // cycle.
    std::this_thread::sleep_for(std::chrono::milliseconds(30 + 17 * round));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The child has been reaped by now, so nothing can change the file during the read.
    std::ifstream in(getStoragePath(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(text == smallText || text == largeText)
        << "torn document of " << text.size() << " bytes in round " << round;
  }
}

}  // namespace
}  // namespace vex

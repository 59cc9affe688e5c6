// The configuration folder under a user whose name is not ASCII (C:\Users\张三 on Windows): the
// data file's place, a save and a load of profiles with Chinese names, and a log file in the
// logs folder beneath it, all through the folder's real name.
#include "app/data_file.hpp"
#include "app/logs_folder.hpp"
#include "app/rotating_file_writer.hpp"
#include "common/utf8_path.hpp"
#include "support/environment.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

namespace vex {
namespace {

namespace fs = std::filesystem;

class ConfigFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("vxc-config-folder-" + std::to_string(std::random_device()())) /
            fs::path(u8"用户 张三");
    fs::create_directories(root_);
    test::useConfigHome(root_);
  }
  void TearDown() override {
    test::useConfigHome({});
    fs::remove_all(root_.parent_path());
  }

  fs::path root_;
};

TEST_F(ConfigFolderTest, AProfileFolderInChineseRoundTrips) {
  EXPECT_EQ(getStoragePath(), root_ / "vxc" / "vxc_data.json");
  PersistentStore document;
  document.Shortcuts = std::vector<ShortClient>{{"办公室 NAS", "nas.example:8024", "密钥", true}};
  document.Settings.LogDir = utf8Text(root_ / "vxc" / "logs");
  {
    std::lock_guard lock(storeMu());
    ASSERT_FALSE(savePersistentStoreLocked(document));
  }
  auto loaded = loadPersistentStore();
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  EXPECT_EQ(loaded->Shortcuts->at(0).Name, "办公室 NAS");
  EXPECT_EQ(loaded->Shortcuts->at(0).Key, "密钥");
  EXPECT_EQ(loaded->Settings.LogDir, document.Settings.LogDir);

  // The stored UTF-8 folder is the same folder again, and a log file opens in it.
  EXPECT_EQ(logsFolder(), root_ / "vxc" / "logs");
  auto writer = newRotatingFileWriter(logsFolder() / u8"张三.log");
  ASSERT_TRUE(writer.ok()) << writer.error().message();
  EXPECT_EQ((*writer)->Write("第一行\n").n, 10u);
  ASSERT_FALSE((*writer)->Close());
  std::ifstream in(root_ / "vxc" / "logs" / u8"张三.log", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "第一行\n");
}

}  // namespace
}  // namespace vex

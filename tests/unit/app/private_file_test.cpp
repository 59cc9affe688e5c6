// Whole-file private replacement as every platform does it: the contents read back after each
// save, nothing is left beside the file, a stale file at a temporary-looking name is neither
// used nor harmed, and a folder named in Chinese works.
#include "app/platform/private_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

namespace vex::platform {
namespace {

namespace fs = std::filesystem;

class PrivateFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ =
        fs::temp_directory_path() / ("vxc-private-file-" + std::to_string(std::random_device()()));
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  static std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The folder's entries; in these tests their names are ASCII.
  static std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_;
};

TEST_F(PrivateFileTest, EachSaveReadsBackWholeAndLeavesNothingBeside) {
  const fs::path folders[] = {root_ / "plain",
                              root_ / fs::path(u8"用户 张三") / fs::path(u8"配置")};
  const std::string texts[] = {"{\n  \"first\": 1\n}", std::string(100000, 'x') + "\r\n", ""};
  for (const fs::path& folder : folders) {
    SCOPED_TRACE(reinterpret_cast<const char*>(folder.u8string().c_str()));
    fs::create_directories(folder);
    const fs::path file = folder / "vxc_data.json";
    for (const std::string& text : texts) {
      ASSERT_FALSE(replaceFilePrivately(file, text));
      EXPECT_EQ(readFile(file), text);
      EXPECT_EQ(namesIn(folder), std::vector<std::string>{"vxc_data.json"});
    }
  }
}

// A name fixed in advance could be taken by anything: a stale file, or a folder that no save
// can remove. Neither blocks a save, and neither is touched.
TEST_F(PrivateFileTest, WhatSitsAtTheOldFixedTemporaryNameIsNeitherUsedNorHarmed) {
  const fs::path file = root_ / "vxc_data.json";
  std::ofstream(root_ / "vxc_data.json.tmp", std::ios::binary) << "stale";
  ASSERT_FALSE(replaceFilePrivately(file, "new"));
  EXPECT_EQ(readFile(file), "new");
  EXPECT_EQ(readFile(root_ / "vxc_data.json.tmp"), "stale");

  fs::remove(root_ / "vxc_data.json.tmp");
  fs::create_directories(root_ / "vxc_data.json.tmp" / "kept");
  ASSERT_FALSE(replaceFilePrivately(file, "newer"));
  EXPECT_EQ(readFile(file), "newer");
  EXPECT_TRUE(fs::is_directory(root_ / "vxc_data.json.tmp" / "kept"));
}

}  // namespace
}  // namespace vex::platform

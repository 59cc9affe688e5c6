// `vxc import` tells the truth about the data file: a profile that could not be saved is an
// error, not "imported".
#include "support/child_process.hpp"
#include "support/quick_start_text.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ProcessFaultCliImport, AProfileThatCannotBeSavedIsAnErrorNotImported) {
  const fs::path root =
      fs::temp_directory_path() / ("vxc-cli-import-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  // The configuration folder's path is taken by a file: nothing can be saved under it, even
  // with rights that ignore permissions.
  std::ofstream(root / "config") << "not a folder";
  test::ChildProcess vxc(VEX_VXC_PATH,
                         {"import", test::quickStartCommand("p", "127.0.0.1:1", "k"),
                          "--config-dir", (root / "config").string()},
                         root / "import",
                         {"HOME=" + root.string(), "XDG_CONFIG_HOME=" + root.string()});
  EXPECT_EQ(vxc.wait(20s), 1);
  EXPECT_EQ(vxc.out(), "");
  EXPECT_NE(vxc.err().find("vxc: import: the profile could not be saved: "), std::string::npos)
      << vxc.err();
  fs::remove_all(root);
}

}  // namespace
}  // namespace vex

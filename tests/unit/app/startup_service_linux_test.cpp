// Start at login on Linux: the XDG autostart entry appears and disappears in the user's
// autostart folder.
#include "app/platform/startup_service.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace vex::platform {
namespace {

namespace fs = std::filesystem;

// Exercises the real service on files, with HOME and XDG_CONFIG_HOME pointed into a temporary
// folder so that the user's own autostart folder stays untouched. The variables are set before a
// test makes its service, and each test compares what the service reports or writes with the entry
// file itself.
class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vxc-autostart-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    const char* home = std::getenv("HOME");
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    savedHome_ = home ? home : "";
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }
  void TearDown() override {
    ::setenv("HOME", savedHome_.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(root_);
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path root_;
  std::string savedHome_;
};

TEST_F(AutostartTest, TheEntryAppearsAndDisappears) {
  const fs::path entry = root_ / "config" / "autostart" / "vxc-gui.desktop";
  auto service = makeStartupService("/opt/vex client/vxc-gui");
  EXPECT_FALSE(service->isEnabled());

  // A true result would be a failure. SetUp creates no "config" folder, so the service has to make
  // the missing folders too.
  ASSERT_FALSE(service->setEnabled(true));
  EXPECT_TRUE(service->isEnabled());
  const std::string text = read(entry);
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
  // The path contains a space; without the quotes the program would be cut off at "/opt/vex".
  EXPECT_NE(text.find("Exec=\"/opt/vex client/vxc-gui\"\n"), std::string::npos) << text;

  ASSERT_FALSE(service->setEnabled(false));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(service->isEnabled());
  EXPECT_FALSE(service->setEnabled(false));  // already off is no failure
}

TEST_F(AutostartTest, WithoutXdgConfigHomeTheEntryGoesUnderHome) {
  ::unsetenv("XDG_CONFIG_HOME");
  auto service = makeStartupService("/usr/bin/vxc-gui");
  ASSERT_FALSE(service->setEnabled(true));
  EXPECT_TRUE(fs::exists(root_ / "home" / ".config" / "autostart" / "vxc-gui.desktop"));
}

TEST_F(AutostartTest, SpecialCharactersOfThePathAreEscapedForTheExecLine) {
  auto service = makeStartupService(R"(/opt/a$b"c\d%e/vxc-gui)");
  ASSERT_FALSE(service->setEnabled(true));
  const std::string text = read(root_ / "config" / "autostart" / "vxc-gui.desktop");
  // Two layers of escaping meet here. Quoting puts a backslash before the dollar sign, the quote
  // and the backslash, and the entry's string format then doubles each backslash: one in the path
  // ends up as four. A percent sign is doubled because it would otherwise start a field code.
  EXPECT_NE(text.find(R"(Exec="/opt/a\\$b\\"c\\\\d%%e/vxc-gui")"), std::string::npos) << text;
}

TEST_F(AutostartTest, AnEntrySwitchedOffByTheDesktopCountsAsOff) {
  const fs::path entry = root_ / "config" / "autostart" / "vxc-gui.desktop";
  fs::create_directories(entry.parent_path());
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nExec=vxc-gui\nHidden=true\n";
  // The file exists, but Hidden=true marks the entry as deleted, so finding the file is not enough
  // to report on.
  EXPECT_FALSE(makeStartupService("/usr/bin/vxc-gui")->isEnabled());
}

}  // namespace
}  // namespace vex::platform

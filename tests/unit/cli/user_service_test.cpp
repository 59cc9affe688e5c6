// The user service with systemctl stood in for: which unit enable uses or writes, what
// systemctl is asked, what disable removes, and how the program is quoted in ExecStart.
#include "cli/user_service.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace vex {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::vector<std::string>>;

// Runs enableUserService, disableUserService and userServiceStatus against a scratch tree, with a
// lambda in place of systemctl. The fixture creates two program files, options() points every path
// into the tree, and the lambda records each argument list in calls_ before it answers. Tests can
// so compare both the files left on disk and the exact order of the systemctl requests. calls_
// grows for the whole of a test, so it must be cleared before a later operation's calls are
// compared. The last test needs no tree and checks the text from serviceUnitText directly.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class UserServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time apart. Tests within one process
    // share the path, so the tree is wiped here as well as in TearDown.
    root_ = fs::temp_directory_path() / ("vxc-user-service-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "usr" / "bin");
    fs::create_directories(root_ / "build");
    std::ofstream(root_ / "usr" / "bin" / "vxc") << "packaged";
    std::ofstream(root_ / "build" / "vxc") << "built";
  }
  void TearDown() override { fs::remove_all(root_); }

  UserServiceOptions options(const fs::path& program) {
    UserServiceOptions o;
    o.program = program;
    o.userUnitFolder = root_ / "config" / "systemd" / "user";
    o.packagedUnit = root_ / "usr" / "lib" / "systemd" / "user" / "vxc.service";
    o.packagedProgram = root_ / "usr" / "bin" / "vxc";
    // The lambda holds the fixture's this, so the options must not outlive the test. Every options
    // object of a test feeds the same calls_ and obeys the same failing_.
    o.systemctl = [this](const std::vector<std::string>& args) {
      calls_.push_back(args);
      // Both queries answer with a non-zero exit status and a word, so the status code has to take
      // the word from the output and not treat the exit status as a failure.
      if (args[0] == "is-enabled") return SystemctlOutcome{1, "disabled\n"};
      if (args[0] == "is-active") return SystemctlOutcome{3, "inactive\n"};
      // Only the first argument is compared: with failing_ set to "enable", a daemon-reload still
      // succeeds and the enable after it fails.
      if (args[0] == failing_) return SystemctlOutcome{1, "Failed to " + failing_ + ": no bus\n"};
      return SystemctlOutcome{0, ""};
    };
    return o;
  }
  fs::path ownUnit() const { return root_ / "config" / "systemd" / "user" / "vxc.service"; }
  // Not part of SetUp, so a test starts with a packaged program but no packaged unit and decides
  // itself when the unit appears.
  void installPackagedUnit() {
    fs::create_directories(root_ / "usr" / "lib" / "systemd" / "user");
    std::ofstream(root_ / "usr" / "lib" / "systemd" / "user" / "vxc.service") << "[Unit]\n";
  }

  fs::path root_;
  Calls calls_;
  std::string failing_;  // the systemctl action that fails
};

TEST_F(UserServiceTest, AProgramOutsideThePackageGetsAUnitOfItsOwn) {
  // The packaged unit is there on purpose: the built program is not the packaged one, so enabling
  // must write a unit of its own all the same.
  installPackagedUnit();
  const fs::path built = root_ / "build" / "vxc";
  auto done = enableUserService(options(built));
  ASSERT_TRUE(done.ok()) << done.error().message();
  const std::string unit = readFile(ownUnit());
  EXPECT_TRUE(unit.starts_with("# Written by `vxc service enable` for " + built.string())) << unit;
  // The leading and trailing line breaks in the pattern make it match a whole line, not a part of
  // another one.
  EXPECT_NE(unit.find("\nExecStart=\"" + built.string() + "\" run --all\n"), std::string::npos)
      << unit;
  EXPECT_NE(unit.find("\nRestart=on-failure\n"), std::string::npos);
  EXPECT_NE(unit.find("\nWantedBy=default.target\n"), std::string::npos);
  // The reload has to come first, since systemd must read the newly written file before it can
  // enable the unit.
  EXPECT_EQ(calls_, (Calls{{"daemon-reload"}, {"enable", "--now", "vxc.service"}}));
  EXPECT_NE(done->find("unit: " + ownUnit().string() + "\n"), std::string::npos) << *done;
  EXPECT_NE(done->find("loginctl enable-linger"), std::string::npos) << *done;

  calls_.clear();
  auto undone = disableUserService(options(built));
  ASSERT_TRUE(undone.ok()) << undone.error().message();
  EXPECT_FALSE(fs::exists(ownUnit()));
  // Here the reload comes last: the unit is stopped and disabled first, and the reload then makes
  // systemd forget the removed file.
  EXPECT_EQ(calls_, (Calls{{"disable", "--now", "vxc.service"}, {"daemon-reload"}}));
}

TEST_F(UserServiceTest, ThePackagedProgramUsesThePackagedUnitAndDropsAnOldOwnUnit) {
  // Leaves an own unit behind, as a user would who ran a built program before installing the
  // package.
  enableUserService(options(root_ / "build" / "vxc"));
  ASSERT_TRUE(fs::exists(ownUnit()));
  installPackagedUnit();
  calls_.clear();
  auto done = enableUserService(options(root_ / "usr" / "bin" / "vxc"));
  ASSERT_TRUE(done.ok()) << done.error().message();
  EXPECT_FALSE(fs::exists(ownUnit()));  // it would hide the packaged unit
  EXPECT_NE(done->find("unit: " + (root_ / "usr/lib/systemd/user/vxc.service").string()),
            std::string::npos);
  // A reload is needed although no file was written, because removing the own unit changes which
  // file systemd finds under this name.
  EXPECT_EQ(calls_, (Calls{{"daemon-reload"}, {"enable", "--now", "vxc.service"}}));
  const UserServiceStatus status = userServiceStatus(options(root_ / "usr" / "bin" / "vxc"));
  EXPECT_EQ(status.enabled, "disabled");
  EXPECT_EQ(status.active, "inactive");
  EXPECT_EQ(status.unit, root_ / "usr/lib/systemd/user/vxc.service");
}

TEST_F(UserServiceTest, AUnitTheUserWroteIsNeverRemoved) {
  fs::create_directories(ownUnit().parent_path());
  // This text lacks the "# Written by" first line that enabling puts at the top. Disabling must
  // succeed and still leave the file in place.
  std::ofstream(ownUnit()) << "[Service]\nExecStart=/opt/my/vxc run --all\n";
  ASSERT_TRUE(disableUserService(options(root_ / "build" / "vxc")).ok());
  EXPECT_TRUE(fs::exists(ownUnit()));
}

TEST_F(UserServiceTest, ASystemctlFailureIsTheError) {
  failing_ = "enable";
  // The message is made of the arguments joined by blanks, the exit status, and systemctl's output
  // without its final line break.
  EXPECT_EQ(enableUserService(options(root_ / "build" / "vxc")).error().message(),
            "systemctl --user enable --now vxc.service failed (exit status 1): Failed to enable: "
            "no bus");
  failing_ = "disable";
  EXPECT_EQ(disableUserService(options(root_ / "build" / "vxc")).error().message(),
            "systemctl --user disable --now vxc.service failed (exit status 1): Failed to "
            "disable: no bus");
  EXPECT_FALSE(fs::exists(ownUnit()));  // removed all the same
}

TEST(ServiceUnitTextTest, TheProgramIsOneQuotedWordOfExecStart) {
  // systemd expands % and $ in ExecStart, so both are doubled: /opt/100%/vxc becomes
  // /opt/100%%/vxc. Quotes and backslashes get a backslash, and the surrounding quotes keep a path
  // with a blank one word.
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/vxc", "\"/usr/bin/vxc\""},
      {"/home/a b/vxc", "\"/home/a b/vxc\""},
      {"/opt/100%/vxc", "\"/opt/100%%/vxc\""},
      {"/opt/$HOME/vxc", "\"/opt/$$HOME/vxc\""},
      {"/opt/say \"hi\"/vxc", "\"/opt/say \\\"hi\\\"/vxc\""},
      {"/opt/back\\slash/vxc", "\"/opt/back\\\\slash/vxc\""},
  };
  for (const auto& [program, quoted] : cases) {
    auto text = serviceUnitText(program);
    ASSERT_TRUE(text.ok()) << program;
    EXPECT_NE(text->find(std::string("\nExecStart=") + quoted + " run --all\n"), std::string::npos)
        << program << "\n"
        << *text;
  }
  // A line break would end the ExecStart line and turn the rest of the path into a line of its
  // own, so such a path is an error.
  EXPECT_EQ(serviceUnitText("/opt/two\nlines").error().message(),
            "program path holds a line break: /opt/two\nlines");
}

}  // namespace
}  // namespace vex

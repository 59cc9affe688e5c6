// `vxc service` as a user runs it, with a systemctl of the test's own first on PATH: enable
// writes a user unit for this vxc, and that unit's ExecStart, run as the user manager would
// run it, keeps the stored profiles of a test configuration folder connected to
// vxc-testserver; status and disable follow what systemctl says and clean up.
#include "support/child_process.hpp"
#include "support/quick_start_text.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace vex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildProcess;

constexpr const char* kKey = "ServiceTestKey-3f9a";

// A systemctl that writes down how it was called and answers the two questions status asks.
constexpr const char* kFakeSystemctl = R"(#!/bin/sh
echo "$*" >> "$(dirname "$0")/systemctl.calls"
case "$2" in
  is-enabled) echo enabled ;;
  is-active) echo active ;;
esac
)";

class UserServiceProcess : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vxc-service-process-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "out");
    std::ofstream(root_ / "bin" / "systemctl") << kFakeSystemctl;
    fs::permissions(root_ / "bin" / "systemctl", fs::perms::owner_all);
    server_ = std::make_unique<ChildProcess>(
        VEX_TESTSERVER_PATH, std::vector<std::string>{"--bridge", "127.0.0.1:0", "--vkey", kKey},
        root_ / "out" / "server");
    ASSERT_TRUE(server_->waitForOutput("ready\n", 10s)) << server_->err();
    const std::string err = server_->err();
    const auto at = err.find("bridge on ") + 10;
    address_ = err.substr(at, err.find('\n', at) - at);
  }
  void TearDown() override {
    server_->signal(SIGTERM);
    EXPECT_EQ(server_->wait(10s), 0);
    fs::remove_all(root_);
  }

  std::vector<std::string> environment() const {
    const char* path = std::getenv("PATH");
    return {"HOME=" + root_.string(), "XDG_CONFIG_HOME=" + (root_ / "config").string(),
            "PATH=" + (root_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")};
  }
  // Runs `program args` to its end; its exit status.
  int run(const std::string& name, const std::string& program, std::vector<std::string> args) {
    ChildProcess child(program, std::move(args), root_ / "out" / name, environment());
    const auto status = child.wait(20s);
    output_ = child.out() + child.err();
    return status.value_or(-2);
  }
  fs::path unit() const { return root_ / "config" / "systemd" / "user" / "vxc.service"; }

  fs::path root_;
  std::unique_ptr<ChildProcess> server_;
  std::string address_;
  std::string output_;
};

TEST_F(UserServiceProcess, TheEnabledUnitRunsEveryStoredProfileAndDisableRemovesIt) {
  ASSERT_EQ(run("import", VEX_VXC_PATH, {"import", test::quickStartCommand("svc", address_, kKey)}),
            0)
      << output_;
  ASSERT_EQ(run("enable", VEX_VXC_PATH, {"service", "enable"}), 0) << output_;
  EXPECT_EQ(test::contentsOf(root_ / "bin" / "systemctl.calls"),
            "--user daemon-reload\n--user enable --now vxc.service\n");

  // ExecStart names this vxc, quoted.
  const std::string text = test::contentsOf(unit());
  const std::string vxc = fs::canonical(VEX_VXC_PATH).string();
  const std::string execStart = "\nExecStart=\"" + vxc + "\" run --all\n";
  ASSERT_NE(text.find(execStart), std::string::npos) << text;
  if (fs::exists("/usr/bin/systemd-analyze")) {
    EXPECT_EQ(run("verify", "/usr/bin/systemd-analyze", {"verify", "--man=no", unit().string()}), 0)
        << output_;
    EXPECT_EQ(output_, "");
  }

  // What the user manager would start: the quoted program with "run --all".
  ChildProcess service(vxc, {"run", "--all"}, root_ / "out" / "service", environment());
  const std::string connected = "Successful connection with server " + address_;
  EXPECT_TRUE(service.waitForOutput(connected, 10s)) << service.out() << service.err();
  service.signal(SIGTERM);  // systemctl stop
  EXPECT_EQ(service.wait(10s), 0) << service.err();
  EXPECT_NE(test::contentsOf(root_ / "config" / "vxc" / "logs" / "vxc-client.log").find(connected),
            std::string::npos);

  EXPECT_EQ(run("status", VEX_VXC_PATH, {"service", "status"}), 0) << output_;
  EXPECT_EQ(output_, "vxc.service: enabled, active\nunit: " + unit().string() + "\n");

  ASSERT_EQ(run("disable", VEX_VXC_PATH, {"service", "disable"}), 0) << output_;
  EXPECT_FALSE(fs::exists(unit()));
  EXPECT_NE(test::contentsOf(root_ / "bin" / "systemctl.calls")
                .find("--user disable --now vxc.service\n--user daemon-reload\n"),
            std::string::npos);
}

}  // namespace
}  // namespace vex

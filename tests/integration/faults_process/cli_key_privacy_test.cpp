// The headless client run as a user runs it — import, list, probe and the three forms of run
// against vxc-testserver — followed by a search of everything it printed and every file it
// wrote (configuration, logs, anything under its home folder): the verify keys, and the
// quick-start commands that carry them, stand only in the data file, which only its owner may
// read. The in-process run of the same profiles is checked by e2e/key_privacy_test.cpp.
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

constexpr const char* kGoodKey = "CliKeyThatMustNotLeak-5d1e";
constexpr const char* kRefusedKey = "CliRefusedKeyNeverShown-08ab";

class ProcessFaultSecrets : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vxc-cli-secrets-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "printed");
    // The server's own output holds its key and is not the client's: it stays outside.
    server_ = std::make_unique<ChildProcess>(
        VEX_TESTSERVER_PATH,
        std::vector<std::string>{"--bridge", "127.0.0.1:0", "--vkey", kGoodKey},
        fs::temp_directory_path() / ("vxc-cli-secrets-server-" + std::to_string(::getpid())));
    ASSERT_TRUE(server_->waitForOutput("ready\n", 10s)) << server_->err();
    const std::string err = server_->err();
    const auto at = err.find("bridge on ") + 10;
    address_ = err.substr(at, err.find('\n', at) - at);
  }
  void TearDown() override {
    server_->signal(SIGTERM);
    EXPECT_EQ(server_->wait(10s), 0);
    std::error_code ignored;
    const std::string serverOutputs =
        (fs::temp_directory_path() / ("vxc-cli-secrets-server-" + std::to_string(::getpid())))
            .string();
    fs::remove(serverOutputs + ".out", ignored);
    fs::remove(serverOutputs + ".err", ignored);
    fs::remove_all(root_, ignored);
  }

  // vxc with `args`, its output kept under printed/ as step `name`, its home in home/.
  std::unique_ptr<ChildProcess> vxc(const std::string& name, std::vector<std::string> args) {
    const std::string home = (root_ / "home").string();
    return std::make_unique<ChildProcess>(
        VEX_VXC_PATH, std::move(args), root_ / "printed" / name,
        std::vector<std::string>{"HOME=" + home, "XDG_CONFIG_HOME=" + home});
  }
  // Runs vxc to its end and gives its exit status.
  int vxcStatus(const std::string& name, std::vector<std::string> args) {
    auto child = vxc(name, std::move(args));
    const auto status = child->wait(20s);
    EXPECT_TRUE(status.has_value()) << name << " did not end";
    return status.value_or(-2);
  }
  // Runs `vxc run ...` until each of `shown` is on its standard output, then stops it.
  void runUntil(const std::string& name, std::vector<std::string> args,
                const std::vector<std::string>& shown) {
    auto child = vxc(name, std::move(args));
    for (const auto& text : shown) {
      EXPECT_TRUE(child->waitForOutput(text, 10s)) << name << ": no " << text << "\n"
                                                   << child->out() << child->err();
    }
    child->signal(SIGTERM);
    EXPECT_EQ(child->wait(10s), 0) << name << "\n" << child->err();
  }
  std::vector<std::string> store() const { return {"--config-dir", (root_ / "config").string()}; }
  std::vector<std::string> storeAndLogs() const {
    return {"--config-dir", (root_ / "config").string(), "--log-dir", (root_ / "logs").string()};
  }
  static std::vector<std::string> with(std::vector<std::string> args,
                                       const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  fs::path root_;
  std::unique_ptr<ChildProcess> server_;
  std::string address_;
};

TEST_F(ProcessFaultSecrets, WhatVxcPrintsAndWritesHoldsTheKeysOnlyInThePrivateDataFile) {
  const std::string good = test::quickStartCommand("good", address_, kGoodKey);
  const std::string refused = test::quickStartCommand("refused", address_, kRefusedKey);
  const std::string connected = "Successful connection with server " + address_;

  EXPECT_EQ(vxcStatus("import-good", with({"import", good}, store())), 0);
  EXPECT_EQ(vxcStatus("import-refused", with({"import", refused}, store())), 0);
  EXPECT_EQ(vxcStatus("import-again", with({"import", good}, store())), 1);
  EXPECT_EQ(vxcStatus("list", with({"list"}, store())), 0);
  EXPECT_EQ(vxcStatus("probe-good", {"probe", "--server", address_, "--vkey", kGoodKey}), 0);
  EXPECT_EQ(vxcStatus("probe-refused", {"probe", "--server", address_, "--vkey", kRefusedKey}), 1);
  runUntil("run-all", with({"run", "--all"}, storeAndLogs()), {connected, "incorrect"});
  runUntil("run-command", with({"run", "--command", good}, storeAndLogs()), {connected});
  runUntil("run-server", with({"run", "--server", address_, "--vkey", kGoodKey}, storeAndLogs()),
           {connected});
  // What was printed says which profiles there are, with the keys masked.
  EXPECT_NE(test::contentsOf(root_ / "printed" / "list.out").find("refused  " + address_),
            std::string::npos);

  const fs::path dataFile = root_ / "config" / "vxc_data.json";
  struct stat info {};
  ASSERT_EQ(::stat(dataFile.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string text = test::contentsOf(entry.path());
    const bool isDataFile = entry.path() == dataFile;
    for (const char* key : {kGoodKey, kRefusedKey}) {
      EXPECT_EQ(text.find(key) != std::string::npos, isDataFile) << entry.path() << " / " << key;
    }
    for (const std::string& command : {good, refused}) {
      EXPECT_EQ(text.find(command), std::string::npos) << entry.path() << " holds a command";
    }
  }
  // The data file, the run log, the app log, two profiles' logs and 18 printed outputs.
  EXPECT_GE(files, 23);
}

// The key can stay out of the arguments, which any user can read in /proc: in a file or in
// the environment. A key file that is not there is a usage error.
TEST_F(ProcessFaultSecrets, ProbeTakesTheKeyFromAFileOrTheEnvironment) {
  const fs::path keyFile = root_ / "vkey";
  std::ofstream(keyFile) << kGoodKey << "\n";
  const std::string home = "HOME=" + (root_ / "home").string();
  const std::vector<std::string> probe = {"probe", "--server", address_};
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
  } cases[] = {
      {"file", with(probe, {"--vkey-file", keyFile.string()}), {home}, 0},
      {"environment", probe, {home, std::string("VXC_VKEY=") + kGoodKey}, 0},
      {"refused from the environment", probe, {home, std::string("VXC_VKEY=") + kRefusedKey}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess child(VEX_VXC_PATH, c.args, root_ / "printed" / c.name, c.env);
    EXPECT_EQ(child.wait(20s), c.status) << child.err();
    if (c.status == 0) {
      EXPECT_EQ(child.out(), "probe " + address_ + ": key Cl****** accepted\n");
    }
  }
  ChildProcess missing(VEX_VXC_PATH, with(probe, {"--vkey-file", (root_ / "absent").string()}),
                       root_ / "printed" / "missing", {home});
  ASSERT_EQ(missing.wait(20s), 2);
  const std::string err = missing.err();
  EXPECT_EQ(err.substr(0, err.find('\n')),
            "vxc: --vkey-file " + (root_ / "absent").string() + ": No such file or directory");
}

}  // namespace
}  // namespace vex

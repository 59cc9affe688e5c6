// The headless client's certificate pins against an in-process test server that can switch
// certificates: `vxc run --all` pins a stored TLS profile's server in the data file and
// refuses the server once it presents another certificate, before any key digest; `vxc probe
// --tls` prints the fingerprint the server presented, and with --fingerprint requires it.
#include "common/engine.hpp"
#include "testserver/self_signed.hpp"
#include "testserver/test_server.hpp"

#include "support/child_process.hpp"
#include "support/quick_start_text.hpp"
#include "support/run_task.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

namespace vex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildProcess;

// Each test starts a TLS server inside the test process with the first of two certificates, then
// runs the vxc program as child processes and judges them by exit status and printed text. The
// children built through with() share one configuration folder, so a pin stored by one run is what
// the next one reads. That makes the order matter in the first test: import, first run,
// certificate switch, second run. The probe test keeps no stored profile and passes its pin on the
// command line instead.
constexpr const char* kKey = "cli-pin-key";

class CliPinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart; within one process the path
    // repeats, so old contents are removed before use.
    root_ = fs::temp_directory_path() / ("vxc-cli-pin-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "printed");
    auto started = testserver::TestServer::Start(engine().executor(),
                                                 {.verifyKey = kKey, .tls = first_.context});
    ASSERT_TRUE(started.ok());
    server_ = started.value();
    address_ = server_->bridgeAddress();
  }
  void TearDown() override {
    server_->Stop();
    // With an error_code, a folder that cannot be deleted does not throw out of TearDown.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Starts the child without waiting for it; the caller owns it. HOME and XDG_CONFIG_HOME point
  // below root_, so even a command without --config-dir is kept off the real user's settings. The
  // name picks where output goes, so calls within one test use different names.
  std::unique_ptr<ChildProcess> vxc(const std::string& name, std::vector<std::string> args) {
    const std::string home = (root_ / "home").string();
    return std::make_unique<ChildProcess>(
        VEX_VXC_PATH, std::move(args), root_ / "printed" / name,
        std::vector<std::string>{"HOME=" + home, "XDG_CONFIG_HOME=" + home});
  }
  // Runs vxc to its end; its exit status and standard output.
  std::pair<int, std::string> vxcRun(const std::string& name, std::vector<std::string> args) {
    auto child = vxc(name, std::move(args));
    const auto status = child->wait(20s);
    EXPECT_TRUE(status.has_value()) << name << " did not end";
    // The -2 matches none of the statuses the tests expect (0, 1 and 2), so a child that hangs
    // also fails the caller's check.
    return {status.value_or(-2), child->out()};
  }
  // `vxc run --all` until `shown` is on its standard output, then stopped.
  void runAllUntil(const std::string& name, const std::string& shown) {
    auto child = vxc(name, with({"run", "--all"}));
    // This is not an ASSERT, so the child still gets its SIGTERM when the text never appears. The
    // status 0 required below makes a clean stop part of the test, even while the server is being
    // refused.
    EXPECT_TRUE(child->waitForOutput(shown, 10s)) << name << ": no " << shown << "\n"
                                                  << child->out() << child->err();
    child->signal(SIGTERM);
    EXPECT_EQ(child->wait(10s), 0) << name << "\n" << child->err();
  }
  std::vector<std::string> with(std::vector<std::string> args) const {
    args.push_back("--config-dir");
    args.push_back((root_ / "config").string());
    return args;
  }

  // The tests need these two fingerprints to differ, or no change of certificate could be
  // reported.
  testserver::PresentedCertificate first_ = testserver::keptCertificate().value();
  testserver::PresentedCertificate second_ = testserver::keptCertificate().value();
  fs::path root_;
  std::shared_ptr<testserver::TestServer> server_;
  std::string address_;
};

TEST_F(CliPinTest, RunAllPinsTheStoredProfileAndRefusesAnotherCertificate) {
  const std::string command = test::quickStartCommand("tls", address_, kKey, true);
  ASSERT_EQ(vxcRun("import", with({"import", command})).first, 0);
  runAllUntil("run-first", "pinned the server certificate " + first_.fingerprint);
  const auto listed = vxcRun("list", with({"list"}));
  EXPECT_NE(listed.second.find(first_.fingerprint), std::string::npos) << listed.second;

  // The first child has exited and can open no more connections, so records from this index on are
  // taken as the second run's.
  const std::size_t before = server_->records().size();
  server_->PresentCertificate(second_.context);
  runAllUntil("run-changed", "server certificate changed: pinned " + first_.fingerprint +
                                 ", presented " + second_.fingerprint);
  const auto records = server_->waitForFinished(before + 1, 10s);
  // Without this check, a wait that timed out would leave the loop nothing to look at and the test
  // would pass.
  ASSERT_GT(records.size(), before);
  for (std::size_t i = before; i < records.size(); ++i) {
    EXPECT_TRUE(records[i].received.empty()) << "connection " << i << " got bytes";
  }
  // The pin in the data file is still the first one.
  EXPECT_NE(vxcRun("list-again", with({"list"})).second.find(first_.fingerprint),
            std::string::npos);
}

TEST_F(CliPinTest, ProbePrintsTheFingerprintAndRequiresTheOneGiven) {
  const std::vector<std::string> probe = {"probe", "--server", address_, "--vkey", kKey, "--tls"};
  const auto seen = vxcRun("probe", probe);
  EXPECT_EQ(seen.first, 0);
  EXPECT_NE(seen.second.find("probe " + address_ + ": certificate " + first_.fingerprint + "\n"),
            std::string::npos)
      << seen.second;

  auto pinned = probe;
  // The roles are reversed from the run test: the server still presents the first certificate, so
  // requiring the second one must fail.
  pinned.insert(pinned.end(), {"--fingerprint", second_.fingerprint});
  const auto refused = vxcRun("probe-pinned", pinned);
  EXPECT_EQ(refused.first, 1);
  EXPECT_NE(refused.second.find("server certificate changed: pinned " + second_.fingerprint +
                                ", presented " + first_.fingerprint),
            std::string::npos)
      << refused.second;

  // The fingerprint is the right one here, so status 2, unlike the 1 of a refused certificate, can
  // only come from giving it without --tls.
  const auto withoutTls = vxcRun("probe-plain", {"probe", "--server", address_, "--vkey", kKey,
                                                 "--fingerprint", first_.fingerprint});
  EXPECT_EQ(withoutTls.first, 2);
}

}  // namespace
}  // namespace vex

// `vxc run` reports each profile's traffic in one run-log line when it gets SIGUSR1, and goes on
// running afterwards.
#include "support/child_process.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

namespace vex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildProcess;

TEST(CliTraffic, SigusrOnePrintsOneTrafficLinePerProfileAndTheRunGoesOn) {
  // The process id keeps parallel runs apart, and clearing the folder first removes what an
  // earlier process with the same id left behind.
  const fs::path root =
      fs::temp_directory_path() / ("vxc-cli-traffic-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "home");
  // Port 0 lets the system pick a free port, so the real address has to be read from the server's
  // stderr once it is ready.
  ChildProcess server(VEX_TESTSERVER_PATH, {"--bridge", "127.0.0.1:0", "--vkey", "traffic-key"},
                      root / "server");
  ASSERT_TRUE(server.waitForOutput("ready\n", 10s)) << server.err();
  const std::string address = test::announced(server.err(), "bridge on ", '\n');
  ASSERT_FALSE(address.empty()) << server.err();

  const std::string home = (root / "home").string();
  ChildProcess vxc(VEX_VXC_PATH,
                   {"run", "--server", address, "--vkey", "traffic-key", "--config-dir",
                    (root / "config").string(), "--log-dir", (root / "logs").string()},
                   root / "vxc", {"HOME=" + home, "XDG_CONFIG_HOME=" + home});
  ASSERT_TRUE(vxc.waitForOutput("Successful connection with server", 10s)) << vxc.out();
  // Each poll sends the signal again before it looks at the output, so several reports may pile
  // up. The counters must read zero because no stream was opened; the text stops at "up " since
  // the uptime varies.
  ASSERT_TRUE(test::eventually(
      [&] {
        vxc.signal(SIGUSR1);
        return vxc.out().find("] traffic in 0 B (0 B/s), out 0 B (0 B/s), 0 streams, up ") !=
               std::string::npos;
      },
      10s))
      << vxc.out();
  // A zero wait yields no value while the child still runs; SIGUSR1 would end a process that
  // doesn't handle it.
  EXPECT_FALSE(vxc.wait(0ms).has_value()) << "SIGUSR1 ended the run";
  vxc.signal(SIGTERM);
  EXPECT_EQ(vxc.wait(10s), 0) << vxc.err();
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(10s), 0);
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

}  // namespace
}  // namespace vex

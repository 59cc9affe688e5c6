// A tunnel that comes back at once after its network path changes. The client (vxc) and the
// server (vxc-testserver) run in two network namespaces of the test's own, joined by a veth
// pair; the client's address is removed (the path is cut) and given back. The session must
// end as soon as the address goes, not when the keep-alive gives up, and be back within a few
// seconds of the restore. Needs root for the namespaces; skipped where they cannot be made.
#include "support/child_process.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace vex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildProcess;

// Children are started without a search of PATH.
constexpr const char* kIp = "/usr/sbin/ip";

bool run(const std::string& command) {
  return std::system((command + " 2>/dev/null").c_str()) == 0;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Two namespaces, "client" with 10.231.0.1 and "server" with 10.231.0.2, on one veth pair.
class TwoNamespaces {
 public:
  TwoNamespaces() {
    const std::string id = std::to_string(::getpid());
    client = "vxc-c-" + id;
    server = "vxc-s-" + id;
    clientLink = "vxc" + id + "a";
    serverLink = "vxc" + id + "b";
    ok = run("ip netns add " + client) && run("ip netns add " + server) &&
         run("ip link add " + clientLink + " netns " + client + " type veth peer name " +
             serverLink + " netns " + server) &&
         run("ip -n " + client + " link set lo up") && run("ip -n " + server + " link set lo up") &&
         run("ip -n " + client + " addr add 10.231.0.1/24 dev " + clientLink) &&
         run("ip -n " + server + " addr add 10.231.0.2/24 dev " + serverLink) &&
         run("ip -n " + client + " link set " + clientLink + " up") &&
         run("ip -n " + server + " link set " + serverLink + " up");
  }
  ~TwoNamespaces() {
    run("ip netns del " + client);  // takes the veth pair with it
    run("ip netns del " + server);
  }
  bool cutClient() { return run("ip -n " + client + " addr del 10.231.0.1/24 dev " + clientLink); }
  bool restoreClient() {
    return run("ip -n " + client + " addr add 10.231.0.1/24 dev " + clientLink);
  }

  bool ok = false;
  std::string client, server, clientLink, serverLink;
};

TEST(PathChange, ASessionWhoseAddressGoesEndsAtOnceAndIsBackSoonAfterTheRestore) {
  if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  if (!fs::exists(kIp)) GTEST_SKIP() << kIp << " is not installed";
  TwoNamespaces net;
  if (!net.ok) GTEST_SKIP() << "network namespaces cannot be made here";

  const fs::path root = fs::temp_directory_path() / ("vxc-netns-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "home");
  ChildProcess server(kIp,
                      {"netns", "exec", net.server, VEX_TESTSERVER_PATH, "--bridge", "10.231.0.2:0",
                       "--vkey", "path-key"},
                      root / "server");
  ASSERT_TRUE(server.waitForOutput("ready\n", 10s)) << server.err();
  const std::string address = test::announced(server.err(), "bridge on ", '\n');
  ASSERT_FALSE(address.empty()) << server.err();

  const std::string home = (root / "home").string();
  ChildProcess vxc(
      kIp,
      {"netns", "exec", net.client, VEX_VXC_PATH, "run", "--server", address, "--vkey", "path-key",
       "--config-dir", (root / "config").string(), "--log-dir", (root / "logs").string()},
      root / "vxc", {"HOME=" + home, "XDG_CONFIG_HOME=" + home});
  const std::string connected = "Successful connection with server";
  ASSERT_TRUE(vxc.waitForOutput(connected, 10s)) << vxc.out() << vxc.err();

  const auto cut = std::chrono::steady_clock::now();
  ASSERT_TRUE(net.cutClient());
  ASSERT_TRUE(vxc.waitForOutput("the network path to " + address + " is gone", 10s)) << vxc.out();
  const auto noticed = std::chrono::steady_clock::now();
  // The next session finds no way to the server, and waits for its next attempt.
  ASSERT_TRUE(vxc.waitForOutput("The connection server failed", 20s)) << vxc.out();

  const auto restored = std::chrono::steady_clock::now();
  ASSERT_TRUE(net.restoreClient());
  ASSERT_TRUE(test::eventually([&] { return occurrences(vxc.out(), connected) >= 2; }, 30s))
      << vxc.out();
  const auto back = std::chrono::steady_clock::now();

  using ms = std::chrono::milliseconds;
  const auto noticeMs = std::chrono::duration_cast<ms>(noticed - cut).count();
  const auto backMs = std::chrono::duration_cast<ms>(back - restored).count();
  std::cout << "path cut noticed after " << noticeMs << " ms; session back " << backMs
            << " ms after the restore\n";
  RecordProperty("cutNoticedMs", static_cast<int>(noticeMs));
  RecordProperty("backAfterRestoreMs", static_cast<int>(backMs));
  // Well before any keep-alive could have given up: the change itself ended the session, and
  // the restore ended the pause of a session whose dials found no route (at worst one pause
  // between attempts).
  EXPECT_LT(noticed - cut, 3s);
  EXPECT_LT(back - restored, 8s);

  vxc.signal(SIGTERM);
  EXPECT_EQ(vxc.wait(10s), 0) << vxc.err();
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(10s), 0);
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

}  // namespace
}  // namespace vex

// Starting and restarting the tunnel's processes.
#include "tunnel.hpp"

#include "../tunnel/net.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace soak {
namespace {

constexpr const char* kKey = "soak-key";

std::string base64(const std::string& text) {
  static const char* const alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const unsigned char c : text) {
    bits = (bits << 8) | c;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out.push_back(alphabet[(bits >> count) & 63]);
    }
  }
  if (count > 0) out.push_back(alphabet[(bits << (6 - count)) & 63]);
  while (out.size() % 4) out.push_back('=');
  return out;
}

int linesSaying(const std::string& file, const std::string& text) {
  std::ifstream in(file);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) count += line == text ? 1 : 0;
  return count;
}

}  // namespace

bool SoakTunnel::startServer() {
  std::vector<std::string> argv = {
      options_.testserver,
      "--bridge",
      bridge_,
      "--vkey",
      kKey,
      "--tcp",
      "127.0.0.1:" + std::to_string(publicPort_) + "=127.0.0.1:" + std::to_string(options_.target)};
  if (options_.tls) argv.push_back("--tls");
  if (options_.crypt) argv.push_back("--crypt");
  if (options_.compress) argv.push_back("--compress");
  const std::string log = options_.dir + "/testserver.log";
  // Every start appends to one log and says "ready" once its ports are bound.
  const int before = linesSaying(log, "ready");
  server_ = tunnelbench::Child::start(argv, log);
  ++starts_;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < limit) {
    if (linesSaying(log, "ready") > before) return true;
    if (!server_.running()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::fprintf(stderr, "soak: vxc-testserver start %d did not get ready; see %s\n", starts_,
               log.c_str());
  return false;
}

bool SoakTunnel::start() {
  bridge_ = "127.0.0.1:" + std::to_string(tunnelbench::freePort());
  publicPort_ = tunnelbench::freePort();
  if (!startServer()) return false;

  const std::string config = options_.dir + "/config";
  const std::string logs = options_.dir + "/logs";
  std::filesystem::create_directories(config);
  std::filesystem::create_directories(logs);
  // The profile goes in the way an operator hands it out: a quick-start command.
  const std::string command =
      base64("vex:soak|" + bridge_ + "|" + kKey + "|" + (options_.tls ? "true" : "false"));
  if (!tunnelbench::runToEnd({options_.vxc, "import", command, "--config-dir", config},
                             options_.dir + "/vxc-import.log")) {
    std::fprintf(stderr, "soak: vxc import failed; see %s/vxc-import.log\n", options_.dir.c_str());
    return false;
  }
  // The run log also goes to the log folder, whose files rotate; standard output would
  // grow by about 100 KiB a second of churn, so only standard error is kept.
  client_ = tunnelbench::Child::start(
      {options_.vxc, "run", "--all", "--config-dir", config, "--log-dir", logs},
      options_.dir + "/vxc-stderr.log", {}, "/dev/null");
  return true;
}

bool SoakTunnel::restartServer(int signal) {
  server_.stopWith(signal, 5);
  // The ports were just freed; a start that loses a race for one is tried again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (startServer()) return true;
    server_.stopWith(SIGKILL, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return false;
}

}  // namespace soak

// By hand, at full size (not part of the test suites): `vxc run` as a child process against
// a frame-by-frame server that floods each of its sessions and then drops it, four times per
// attack. Prints vxc's resident memory before each flood, at its height, once the client has
// closed every stream, and two seconds after the drop, so that what the bounds hold and what
// the end of a burst gives back can be read off:
//   build/release/tests/hostile_streams_full
#include "common/engine.hpp"
#include "integration/e2e/targets.hpp"
#include "integration/hostile_streams/hostile_tunnel.hpp"
#include "support/child_process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace vex::hostile {
namespace {

constexpr std::string_view kKey = "flood-cycles-key";

std::size_t residentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) / 1024;
  }
  return 0;
}

// A server whose every tunnel connection gets a RawTunnel of its own, taken by the test
// one session at a time.
class FloodServer {
 public:
  FloodServer() {
    testserver::ServerOptions options;
    options.verifyKey = std::string(kKey);
    options.rawTunnel = [this](StreamPtr stream) {
      auto raw = RawTunnel::Make();
      {
        std::lock_guard lock(mu_);
        latest_ = raw;
      }
      return raw->handler()(std::move(stream));
    };
    server_ = testserver::TestServer::Start(engine().executor(), std::move(options)).value();
  }
  ~FloodServer() { server_->Stop(); }

  testserver::TestServer& server() { return *server_; }
  // The next session's tunnel, once it has come.
  std::shared_ptr<RawTunnel> nextTunnel() {
    std::shared_ptr<RawTunnel> taken;
    faults::eventually(
        [&] {
          std::lock_guard lock(mu_);
          taken = std::exchange(latest_, nullptr);
          return taken != nullptr;
        },
        20s);
    return taken;
  }

 private:
  std::mutex mu_;
  std::shared_ptr<RawTunnel> latest_;
  std::shared_ptr<testserver::TestServer> server_;
};

struct Attack {
  const char* name;
  std::int32_t streams;
  bool named;  // whether each stream gets a link towards the talking target
};

TEST(FloodCyclesFull, FloodedSessionsGiveTheirMemoryBack) {
  const std::vector<Attack> attacks = {
      {"100,000 opens without a link", 100000, false},
      {"4,000 streams that each relay 16 KiB", 4000, true},
  };
  auto content = std::make_shared<const Bytes>(16 * 1024, 7);
  e2e::TcpTarget talker([content](StreamPtr stream) -> asio::awaitable<void> {
    co_await stream->Write(asio::buffer(*content));
    stream->Close();
  });
  FloodServer flood;
  const auto folder = std::filesystem::temp_directory_path() /
                      ("hostile-streams-full-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::vector<std::string> args = {
      "run",           "--server",        flood.server().bridgeAddress(),
      "--vkey",        std::string(kKey), "--config-dir",
      folder.string(), "--log-dir",       folder.string()};
  test::ChildProcess vxc(VEX_VXC_PATH, args, folder / "vxc");
  ASSERT_TRUE(vxc.started());

  for (const Attack& attack : attacks) {
    std::printf("%s:\n", attack.name);
    for (int cycle = 1; cycle <= 4; ++cycle) {
      auto raw = flood.nextTunnel();
      ASSERT_TRUE(raw && raw->waitAttached()) << vxc.out();
      ASSERT_TRUE(raw->pingPong("ready"));
      const std::size_t before = residentMiB(vxc.pid());
      Bytes frames;
      for (std::int32_t id = 1; id <= attack.streams; ++id) {
        RawTunnel::frame(frames, mux::flagOpen, id);
      }
      ASSERT_FALSE(raw->send(frames));
      if (attack.named) {
        const auto answered = static_cast<std::size_t>(attack.streams);
        ASSERT_TRUE(raw->waitFor([&](const SeenState& s) { return s.openOks == answered; }, 60s));
        frames.clear();
        for (std::int32_t id = 1; id <= attack.streams; ++id) {
          RawTunnel::linkRecord(frames, id, tcpLink(talker.address()));
        }
        ASSERT_FALSE(raw->send(frames));
      }
      std::size_t height = 0;
      const auto closes = static_cast<std::size_t>(attack.streams);
      ASSERT_TRUE(raw->waitFor(
          [&](const SeenState& s) {
            height = std::max(height, residentMiB(vxc.pid()));
            return s.closes == closes;
          },
          60s));
      const std::size_t closed = residentMiB(vxc.pid());
      flood.server().DropSignal();
      std::this_thread::sleep_for(2s);
      std::printf(
          "  cycle %d: %zu MiB before, %zu MiB at the height, %zu MiB all closed, %zu MiB "
          "2 s after the drop\n",
          cycle, before, height, closed, residentMiB(vxc.pid()));
    }
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vex::hostile

// The server process killed in the middle of 100 transfers through the tunnel. The client runs
// in this process under the supervisor, as the application runs it; vxc-testserver is a child
// process killed with SIGKILL, so its sockets vanish the way a crashed or unplugged server's
// do. Every outside connection must end (none hangs), every connection the client made to the
// target must be closed, and once the server is back on the same addresses the supervisor's
// own loop reconnects and new transfers arrive intact.
#include "app/supervisor.hpp"
#include "integration/e2e/session.hpp"
#include "integration/e2e/targets.hpp"
#include "support/child_process.hpp"

#include "support/run_task.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <memory>
#include <thread>

namespace vex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::announced;
using test::ChildProcess;
using test::eventually;

constexpr const char* kKey = "server-kill-key";
constexpr std::size_t kPiece = 16 * 1024;

// vxc-testserver with its bridge and one public TCP port, and where it bound them.
struct ServerProcess {
  std::unique_ptr<ChildProcess> child;
  std::string bridge;      // "127.0.0.1:port"
  std::string publicPort;  // "127.0.0.1:port"
};

// Starts the server on `bridge` with its public port `publicPort` (":0" picks free ports)
// reaching `target`. Binding the addresses of a server that was just killed can fail for a
// moment, so a start that ends without "ready" is tried again.
ServerProcess startServer(const fs::path& outputs, const std::string& bridge,
                          const std::string& publicPort, const std::string& target) {
  ServerProcess server;
  for (int attempt = 0; attempt < 50; ++attempt) {
    server.child =
        std::make_unique<ChildProcess>(VEX_TESTSERVER_PATH,
                                       std::vector<std::string>{"--bridge", bridge, "--vkey", kKey,
                                                                "--tcp", publicPort + "=" + target},
                                       outputs);
    if (server.child->waitForOutput("ready\n", 10s)) break;
    server.child->wait(5s);
    std::this_thread::sleep_for(100ms);
  }
  const std::string err = server.child->err();
  server.bridge = announced(err, "bridge on ", '\n');
  server.publicPort = announced(err, "tcp on ", ' ');
  return server;
}

// Shared by a batch of transfers and the test thread that watches them.
struct Progress {
  std::atomic<int> pastFirstPiece{0};
  std::atomic<std::size_t> echoed{0};
  OneShotEvent carryOn;  // fired once every transfer is past its first piece
};

enum class Ending { Intact, Cut, Corrupt };

// Sends `bytes` of the seed's pattern through the public port piece by piece, reading each
// piece back before the next, so that the transfer is always somewhere in its middle. With
// `progress`, it waits after the first piece until told to carry on.
asio::awaitable<Ending> transfer(std::string address, std::uint32_t seed, std::size_t bytes,
                                 std::shared_ptr<Progress> progress) {
  auto outside = co_await e2e::dialOutside(address);
  if (!outside) co_return Ending::Cut;
  const StreamPtr stream = outside.value();
  const Bytes data = e2e::pattern(bytes, seed);
  Bytes back(kPiece);
  Ending ending = Ending::Intact;
  for (std::size_t at = 0; at < bytes && ending == Ending::Intact; at += kPiece) {
    const std::size_t n = std::min(kPiece, bytes - at);
    if (co_await stream->Write(asio::buffer(data.data() + at, n))) {
      ending = Ending::Cut;
      break;
    }
    const IoResult read = co_await ReadFull(*stream, asio::buffer(back.data(), n));
    if (!std::equal(back.begin(), back.begin() + static_cast<std::ptrdiff_t>(read.n),
                    data.begin() + static_cast<std::ptrdiff_t>(at))) {
      ending = Ending::Corrupt;
    } else if (read.err) {
      ending = Ending::Cut;
    } else if (progress) {
      progress->echoed += n;
      if (at == 0) {
        ++progress->pastFirstPiece;
        co_await progress->carryOn.async_wait(asio::as_tuple(asio::use_awaitable));
      }
    }
  }
  stream->Close();
  co_return ending;
}

// Echoes like e2e::echo and counts the connections still open.
asio::awaitable<void> countedEcho(std::shared_ptr<std::atomic<int>> open, StreamPtr stream) {
  ++*open;
  co_await e2e::echo(std::move(stream));
  --*open;
}

// One small transfer that arrives whole, tried again while the tunnel is still on its way (the
// server closes outside connections that find no tunnel).
bool throughTheTunnel(const std::string& address) {
  return eventually([&] {
    return test::runTask([&] { return transfer(address, 1, 1000, nullptr); }) == Ending::Intact;
  });
}

// `count` transfers at once; waits (with a limit) for every one to end.
std::vector<Ending> transfers(const std::string& address, int count, std::size_t bytes,
                              const std::shared_ptr<Progress>& progress,
                              const std::function<void()>& meanwhile = {}) {
  std::vector<std::future<Ending>> futures;
  for (int i = 0; i < count; ++i) {
    futures.push_back(test::startTask([address, i, bytes, progress] {
      return transfer(address, static_cast<std::uint32_t>(i + 2), bytes, progress);
    }));
  }
  if (meanwhile) meanwhile();
  std::vector<Ending> endings;
  for (auto& future : futures) {
    if (future.wait_for(20s) != std::future_status::ready) {
      ADD_FAILURE() << "a transfer never ended";
      std::abort();  // its task still refers to the progress and the target
    }
    endings.push_back(future.get());
  }
  return endings;
}

SupervisorOptions fastSupervisor() {
  SupervisorOptions options;
  options.pauseBetweenSessions = 200ms;
  options.monitorTick = 20ms;
  options.sessionLogger = [](const std::string&) -> LoggerPtr { return nullptr; };
  options.appLogInfo = [](std::string_view, const AppLogAttributes&) {};
  options.newSession = [](const SessionTarget& target, LoggerPtr logger) {
    return newTunnelSession(target, std::move(logger), e2e::fastClientOptions());
  };
  return options;
}

TEST(ProcessFaultServerKill, EveryTransferEndsAndTheClientReconnectsToTheRestartedServer) {
  constexpr int kTransfers = 100;
  constexpr std::size_t kBytes = 512 * 1024;
  const fs::path outputs =
      fs::temp_directory_path() / ("vxc-server-kill-" + std::to_string(::getpid()));

  auto open = std::make_shared<std::atomic<int>>(0);
  e2e::TcpTarget target([open](StreamPtr stream) { return countedEcho(open, std::move(stream)); });
  ServerProcess server = startServer(outputs, "127.0.0.1:0", "0", target.address());
  ASSERT_FALSE(server.bridge.empty()) << server.child->err();
  ASSERT_FALSE(server.publicPort.empty()) << server.child->err();

  auto supervisor = Supervisor::Create(fastSupervisor());
  const std::string id = server.bridge + "|" + kKey;
  auto status = [&] { return supervisor->liveStates({id})[0].Status; };
  supervisor->ToggleClient("p", server.bridge, kKey, false, true);
  ASSERT_TRUE(eventually([&] { return status() == "connected"; }));
  ASSERT_TRUE(throughTheTunnel(server.publicPort));

  // Every transfer gets its first piece through, then all carry on and the server is killed
  // once a quarter of the remaining bytes have come back.
  auto progress = std::make_shared<Progress>();
  const std::vector<Ending> cut = transfers(server.publicPort, kTransfers, kBytes, progress, [&] {
    const bool allStarted = eventually([&] { return progress->pastFirstPiece == kTransfers; }, 20s);
    EXPECT_TRUE(allStarted) << progress->pastFirstPiece << " transfers past their first piece";
    const std::size_t killAt = kTransfers * (kPiece + (kBytes - kPiece) / 4);
    progress->carryOn.Fire();
    EXPECT_TRUE(eventually([&] { return progress->echoed >= killAt; }, 20s));
    server.child->signal(SIGKILL);
  });
  EXPECT_EQ(server.child->wait(5s), -1);
  EXPECT_EQ(std::count(cut.begin(), cut.end(), Ending::Corrupt), 0);
  EXPECT_GT(std::count(cut.begin(), cut.end(), Ending::Cut), 0);
  // The client closed every connection it had made to the target.
  EXPECT_TRUE(eventually([&] { return *open == 0; })) << *open << " still open";
  EXPECT_TRUE(eventually([&] { return status() != "connected"; }));

  // The server comes back on the same addresses; the supervisor's loop finds it.
  ServerProcess again = startServer(outputs, server.bridge, server.publicPort, target.address());
  ASSERT_EQ(again.bridge, server.bridge) << again.child->err();
  ASSERT_EQ(again.publicPort, server.publicPort) << again.child->err();
  ASSERT_TRUE(eventually([&] { return status() == "connected"; }));
  ASSERT_TRUE(throughTheTunnel(again.publicPort));
  const std::vector<Ending> later = transfers(again.publicPort, 20, 256 * 1024, nullptr);
  EXPECT_EQ(std::count(later.begin(), later.end(), Ending::Intact), 20);

  supervisor->Forget(id);
  again.child->signal(SIGTERM);
  EXPECT_EQ(again.child->wait(10s), 0) << again.child->err();
  std::error_code ignored;
  fs::remove(outputs.string() + ".out", ignored);
  fs::remove(outputs.string() + ".err", ignored);
}

}  // namespace
}  // namespace vex

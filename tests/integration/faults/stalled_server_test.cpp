// A server process that stops answering (SIGSTOP) while a stream is relayed: the client's
// keep-alive gives up on the tunnel after its threshold of unanswered pings, the session
// ends, the target's connection is closed, and once the server runs again the outside
// party's connection ends too.
#include "client/trp_client.hpp"
#include "integration/e2e/recording_logger.hpp"
#include "integration/e2e/session.hpp"
#include "integration/faults/fault_support.hpp"
#include "unit/mux/raw_peer.hpp"

#include "support/run_task.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>

namespace vex::faults {
namespace {

constexpr std::string_view kKey = "stalled-server-key";

std::string text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(StalledServerTest, KeepAliveClosesTheTunnelAndEndsItsStreams) {
  constexpr int kThreshold = 3;
  constexpr auto kPingInterval = 50ms;

  Fd target = listenLoopback();
  const auto outputs =
      std::filesystem::temp_directory_path() / ("vxc-stalled-server-" + std::to_string(::getpid()));
  test::ChildProcess server(VEX_TESTSERVER_PATH,
                            {"--bridge", "127.0.0.1:0", "--vkey", std::string(kKey), "--tcp",
                             "0=" + std::to_string(portOf(target))},
                            outputs);
  ASSERT_TRUE(server.waitForOutput("ready\n", 10s)) << server.err();
  const std::string bridge = test::announced(server.err(), "bridge on ", '\n');
  const std::string publicPort = test::announced(server.err(), "tcp on 127.0.0.1:", ' ');
  ASSERT_FALSE(bridge.empty()) << server.err();
  ASSERT_FALSE(publicPort.empty()) << server.err();

  mux::test::PlainLogRecorder muxLog;
  auto log = std::make_shared<e2e::RecordingLogger>();
  TRPClientOptions options = e2e::fastClientOptions();
  options.mux.pingInterval = kPingInterval;
  auto client = TRPClient::Create(bridge, std::string(kKey), false, kThreshold, log, options);
  auto session = test::startTask([client] { return client->Start(); });

  // A live relay first. The tunnel may still be on its way when the first outside party
  // arrives (the server then drops it), so a party that reaches no target tries again.
  Fd outside;
  Fd reached;
  for (int attempt = 0; attempt < 100 && !reached; ++attempt) {
    outside = dialLoopback(static_cast<std::uint16_t>(std::stoi(publicPort)));
    ASSERT_TRUE(outside);
    ASSERT_TRUE(sendText(outside, "hello"));
    reached = acceptOne(target, 100ms);
  }
  ASSERT_TRUE(reached) << log->dump();
  EXPECT_EQ(text(receive(reached, 5)), "hello");
  ASSERT_TRUE(sendText(reached, "world"));
  EXPECT_EQ(text(receive(outside, 5)), "world");

  server.signal(SIGSTOP);
  const auto stopped = std::chrono::steady_clock::now();
  // The ping sender counts one unanswered ping per tick and gives up once the count passes
  // the threshold; a pong already on its way may reset the count once more.
  const std::string timedOut = "mux: ping time out, checktime " + std::to_string(kThreshold + 1) +
                               " threshold " + std::to_string(kThreshold);
  const auto allowed = (kThreshold + 2) * kPingInterval + 5s;
  ASSERT_TRUE(eventually([&] { return muxLog.has(timedOut); },
                         std::chrono::duration_cast<std::chrono::milliseconds>(allowed)))
      << log->dump();
  EXPECT_GE(std::chrono::steady_clock::now() - stopped, (kThreshold - 1) * kPingInterval);

  // The watchdog sees the closed tunnel and ends the whole session.
  EXPECT_EQ(session.wait_for(10s), std::future_status::ready) << log->dump();
  EXPECT_FALSE(client->IsConnected());
  // The stream on the tunnel ended with it: the target's connection is closed.
  End targetEnd = End::timeout;
  EXPECT_TRUE(receiveToEnd(reached, targetEnd).empty());
  EXPECT_NE(targetEnd, End::timeout);

  // The outside party is the stopped server's to end; it does once the server runs again
  // and finds the client gone.
  server.signal(SIGCONT);
  End outsideEnd = End::timeout;
  EXPECT_TRUE(receiveToEnd(outside, outsideEnd).empty());
  EXPECT_NE(outsideEnd, End::timeout);

  client->Close();
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(10s), 0) << server.err();
  std::error_code ignored;
  std::filesystem::remove(outputs.string() + ".out", ignored);
  std::filesystem::remove(outputs.string() + ".err", ignored);
}

}  // namespace
}  // namespace vex::faults

// TCP through the whole tunnel: outside party, test server's public port, client session,
// target. Every byte is checked, in both directions and across many connections at once.
#include "integration/e2e/session.hpp"
#include "integration/e2e/targets.hpp"
#include "testserver/self_signed.hpp"

#include "support/run_task.hpp"

#include <gtest/gtest.h>

namespace vex::e2e {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::startTask;

testserver::ServerOptions tcpPort(std::string target, std::string connType = "tcp") {
  testserver::ServerOptions options;
  options.publicPorts = {{.connType = std::move(connType), .target = std::move(target)}};
  return options;
}

// The bridge the session runs over: plain TCP, or TLS with a fresh self-signed certificate
// (the client does not check it). A TLS server only completes the handshake with a client
// that speaks TLS, so a connected session shows that both ends did.
struct Bridge {
  bool tls;
  // Bytes each connection sends and gets back. The TLS bridge moves data several times more
  // slowly (docs/BENCHMARKS.md), so it gets fewer to stay within seconds under the sanitizers.
  std::size_t bytes;
  const char* name;
};

testserver::ServerOptions onBridge(testserver::ServerOptions options, const Bridge& bridge) {
  if (bridge.tls) {
    auto pem = testserver::makeSelfSignedCertificate({});
    EXPECT_TRUE(pem) << pem.error().message();
    if (!pem) return options;
    auto context = testserver::makeTlsServerContext(*pem);
    EXPECT_TRUE(context) << context.error().message();
    if (context) options.tls = context.value();
  }
  return options;
}

class TcpRelayOverBridgeTest : public testing::TestWithParam<Bridge> {};

// 100 connections at once, each echoed through the target. A few hundred KiB each keeps a
// 2-core machine (and the sanitizers) within seconds; the full-size run belongs to the
// benchmarks.
TEST_P(TcpRelayOverBridgeTest, ManyConcurrentConnectionsCarryEveryByteBothWays) {
  constexpr int kConnections = 100;
  const std::size_t bytes = GetParam().bytes;
  TcpTarget target(echo);
  Session session(onBridge(tcpPort(target.address()), GetParam()));
  ASSERT_TRUE(session.waitConnected()) << session.log().dump();

  std::vector<std::future<bool>> outcomes;
  for (int i = 0; i < kConnections; ++i) {
    outcomes.push_back(startTask([address = session.publicAddress(), i,
                                  bytes]() -> asio::awaitable<bool> {
      auto outside = co_await dialOutside(address);
      if (!outside) co_return false;
      co_return co_await roundTrip(outside.value(), pattern(bytes, static_cast<std::uint32_t>(i)));
    }));
  }
  int good = 0;
  for (auto& outcome : outcomes) {
    ASSERT_EQ(outcome.wait_for(60s), std::future_status::ready);
    good += outcome.get() ? 1 : 0;
  }
  EXPECT_EQ(good, kConnections) << session.log().dump();
  EXPECT_TRUE(session.client().IsConnected());
}

INSTANTIATE_TEST_SUITE_P(Bridges, TcpRelayOverBridgeTest,
                         testing::Values(Bridge{false, 512 * 1024, "Plain"},
                                         Bridge{true, 256 * 1024, "Tls"}),
                         [](const testing::TestParamInfo<Bridge>& info) {
                           return info.param.name;
                         });

TEST(TcpRelayTest, ATargetThatClosesEndsTheOutsideConnection) {
  TcpTarget target([](StreamPtr stream) -> asio::awaitable<void> {
    const std::string bye = "bye";
    co_await stream->Write(asio::buffer(bye));
    stream->Close();
  });
  Session session(tcpPort(target.address()));
  ASSERT_TRUE(session.waitConnected()) << session.log().dump();

  const Bytes received = runTask([&]() -> asio::awaitable<Bytes> {
    auto outside = co_await dialOutside(session.publicAddress());
    if (!outside) co_return Bytes{};
    co_return co_await readToEnd(*outside.value());
  });
  EXPECT_EQ(std::string(received.begin(), received.end()), "bye");
  EXPECT_TRUE(session.client().IsConnected());
}

// How the Link's Host names the target: a bare port is a port on this machine, an address
// with a port (IPv6 in brackets) is dialled as it is.
TEST(TcpRelayTest, TheHostFormsReachTheirTargets) {
  struct Case {
    const char* listenOn;
    std::string (*host)(const TcpTarget&);
  };
  const Case cases[] = {
      {"127.0.0.1", [](const TcpTarget& t) { return t.port(); }},
      {"127.0.0.1", [](const TcpTarget& t) { return t.address(); }},
      {"::1", [](const TcpTarget& t) { return t.address(); }},
  };
  for (const Case& c : cases) {
    TcpTarget target(echo, c.listenOn);
    if (!target.ok()) {
      std::printf("no %s loopback here; case skipped\n", c.listenOn);
      continue;
    }
    const std::string host = c.host(target);
    Session session(tcpPort(host));
    ASSERT_TRUE(session.waitConnected()) << session.log().dump();
    const bool echoed = runTask([&]() -> asio::awaitable<bool> {
      auto outside = co_await dialOutside(session.publicAddress());
      if (!outside) co_return false;
      co_return co_await roundTrip(outside.value(), pattern(1000, 7));
    });
    EXPECT_TRUE(echoed) << host << "\n" << session.log().dump();
    EXPECT_TRUE(session.log().waitFor(
        "trace",
        "new tcp connection with the goal of " +
            (host.find(':') == std::string::npos ? "127.0.0.1:" + host : host),
        5s))
        << session.log().dump();
  }
}

}  // namespace
}  // namespace vex::e2e

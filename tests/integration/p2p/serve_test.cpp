// Serving the visitor over the punched path: only the visitor's KCP session is served, its
// multiplexer streams reach local targets, third parties get nothing out of the punched
// port, and everything is released once the visitor has closed.
// Also the whole road from the server's "udpc" request on a session's signal connection.
#include "client/p2p/request.hpp"

#include "integration/e2e/recording_logger.hpp"
#include "integration/e2e/session.hpp"
#include "integration/e2e/targets.hpp"
#include "kcp_visitor.hpp"
#include "support/run_task.hpp"
#include "testserver/tunnel_stream.hpp"
#include "udp_peer.hpp"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>
#include <vector>

namespace vex {
namespace {

using namespace std::chrono_literals;
using test::UdpPeer;

constexpr std::string_view kRegistration = "secret*#*p2pp*#*";

P2POptions shortOptions() {
  P2POptions options;
  options.replyLimit = 5s;
  options.silenceLimit = 5s;
  options.predictedPeriod = 30ms;
  options.answerPeriod = 50ms;
  options.visitorWait = 10s;
  // Short enough that a visitor gone is noticed within a second, long enough that a slow
  // (sanitized, loaded) run never misses that many pongs while the visitor is there.
  options.mux.pingInterval = 50ms;
  options.disconnectTime = 20;
  return options;
}

// Serves one request as a session would, behind a stream gate of its own with the default
// limits.
boost::asio::awaitable<void> serveRequest(std::string local, std::string server, LoggerPtr log,
                                          P2POptions options = shortOptions()) {
  const SessionLog session(std::move(log));
  return newUdpConn(std::move(local), std::move(server), "secret", session,
                    StreamGate::Make({}, session), std::move(options));
}

// Pings the visitor's multiplexer may miss before it gives up.
constexpr std::uint32_t kVisitorThreshold = 20;

mux::MuxOptions visitorMuxOptions() {
  mux::MuxOptions options;
  options.pingInterval = 50ms;
  options.openTimeout = 1500ms;
  return options;
}

// The scripted server takes the registration at each rendezvous port and names `visitor`
// in every reply; gives where the registrations came from.
std::optional<test::udp::endpoint> answerRegistrations(test::Rendezvous& rendezvous,
                                                       const std::string& visitor) {
  std::optional<test::udp::endpoint> registrant;
  for (auto& port : rendezvous.ports) {
    std::optional<test::ReceivedDatagram> datagram;
    do {
      datagram = port->receive(5s);
    } while (datagram && datagram->payload != kRegistration);  // stray probes of other tests
    if (!datagram) return std::nullopt;
    registrant = datagram->sender;
    port->sendTo(visitor, datagram->sender);
  }
  return registrant;
}

// A stream through the visitor's multiplexer to `target`, echoed back whole.
asio::awaitable<bool> echoThrough(std::shared_ptr<mux::Mux> visitor, std::string target) {
  Link link;
  link.ConnType = "tcp";
  link.Host = std::move(target);
  auto stream = co_await testserver::OpenTunnelStream(*visitor, link, nullptr);
  if (!stream) co_return false;
  co_return co_await e2e::roundTrip(stream.value(), e2e::pattern(256 * 1024, 7));
}

bool portFreeWithin(std::uint16_t port, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  do {
    try {
      UdpPeer probe(port);
      return true;
    } catch (const std::exception&) {
      std::this_thread::sleep_for(20ms);
    }
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

TEST(P2PServeTest, OnlyTheVisitorIsServedAndAllIsReleasedWhenItLeaves) {
  e2e::TcpTarget target(e2e::echo);
  ASSERT_TRUE(target.ok());
  test::Rendezvous rendezvous;
  auto visitorPeer = std::make_unique<UdpPeer>();
  const std::uint16_t visitorPort = visitorPeer->port();
  const std::string visitorAddress = visitorPeer->address();
  const std::uint16_t localPort = test::freeUdpPort();
  const auto localEndpoint = test::loopback(localPort);
  auto log = std::make_shared<e2e::RecordingLogger>();
  auto served = test::startTask([local = "127.0.0.1:" + std::to_string(localPort),
                                 server = rendezvous.address(),
                                 log] { return serveRequest(local, server, log); });

  ASSERT_TRUE(answerRegistrations(rendezvous, visitorAddress));
  visitorPeer->sendTo("p2pe", localEndpoint);
  ASSERT_TRUE(log->waitFor(
      "trace", "start local p2p udp listen, local address 127.0.0.1:" + std::to_string(localPort),
      5s))
      << log->dump();
  visitorPeer.reset();  // its port now belongs to the visitor's KCP session

  // Someone else who found the port: the session is closed, so its stream never opens.
  auto strangerOpened = test::runTask([localEndpoint]() -> asio::awaitable<bool> {
    auto stranger = test::dialKcpMux(0, localEndpoint, kVisitorThreshold, visitorMuxOptions());
    if (!stranger) co_return false;
    auto stream = co_await stranger.value()->NewConn();
    stranger.value()->Close();
    co_return stream.ok();
  });
  EXPECT_FALSE(strangerOpened);

  auto visitor =
      test::dialKcpMux(visitorPort, localEndpoint, kVisitorThreshold, visitorMuxOptions());
  ASSERT_TRUE(visitor.ok()) << visitor.error().message();
  EXPECT_TRUE(test::runTask([&] { return echoThrough(visitor.value(), target.address()); }));
  EXPECT_EQ(log->count("trace", "successful connection with client ,address " + visitorAddress), 1u)
      << log->dump();
  EXPECT_EQ(log->count("trace", "successful connection with client"), 1u);

  // The visitor goes away; its pings stop, our multiplexer gives up, and the task ends.
  visitor.value()->Close();
  ASSERT_EQ(served.wait_for(10s), std::future_status::ready) << log->dump();
  EXPECT_TRUE(portFreeWithin(localPort, 5s));
  EXPECT_EQ(log->count("error", ""), 0u) << log->dump();
}

// Third parties, on another host and on the visitor's own host, send every probe word while
// the hole is punched and open KCP sessions while the visitor is awaited and served. None of
// them gets a datagram back, none is taken for the visitor, and the visitor is served.
TEST(P2PServeTest, AThirdPartyIsNeverAnsweredAndTheVisitorIsStillServed) {
  e2e::TcpTarget target(e2e::echo);
  ASSERT_TRUE(target.ok());
  test::Rendezvous rendezvous;
  auto visitorPeer = std::make_unique<UdpPeer>();
  const std::uint16_t visitorPort = visitorPeer->port();
  const std::string visitorAddress = visitorPeer->address();
  const std::uint16_t localPort = test::freeUdpPort();
  const auto localEndpoint = test::loopback(localPort);
  auto log = std::make_shared<e2e::RecordingLogger>();
  auto served = test::startTask([local = "127.0.0.1:" + std::to_string(localPort),
                                 server = rendezvous.address(),
                                 log] { return serveRequest(local, server, log); });
  ASSERT_TRUE(answerRegistrations(rendezvous, visitorAddress));

  UdpPeer elsewhere(0, "127.0.0.2");
  UdpPeer sameHost;
  for (const char* word : {"p2pc", "p2ps", "p2pe"}) elsewhere.sendTo(word, localEndpoint);
  for (const char* word : {"p2ps", "p2pe"}) sameHost.sendTo(word, localEndpoint);
  // The visitor answers our probe; its answer is what makes it the visitor.
  std::optional<test::ReceivedDatagram> probe;
  do {
    probe = visitorPeer->receiveFrom(localEndpoint, 5s);
  } while (probe && probe->payload != "p2pc");
  ASSERT_TRUE(probe);
  visitorPeer->sendTo("p2ps", localEndpoint);
  ASSERT_TRUE(log->waitFor("trace", "start local p2p udp listen", 5s)) << log->dump();
  visitorPeer.reset();

  std::vector<kcp::UdpSessionPtr> strangers;
  for (const char* host : {"127.0.0.2", "127.0.0.1"}) {
    auto stranger = test::dialKcp(host, 0, localEndpoint);
    ASSERT_TRUE(stranger.ok()) << stranger.error().message();
    EXPECT_FALSE(test::runTask([&] { return stranger.value()->Write(asio::buffer("GET", 3)); }));
    strangers.push_back(stranger.value());
  }
  auto visitor =
      test::dialKcpMux(visitorPort, localEndpoint, kVisitorThreshold, visitorMuxOptions());
  ASSERT_TRUE(visitor.ok()) << visitor.error().message();
  EXPECT_TRUE(test::runTask([&] { return echoThrough(visitor.value(), target.address()); }));
  EXPECT_EQ(log->count("trace", "successful connection with client ,address " + visitorAddress), 1u)
      << log->dump();
  EXPECT_EQ(log->count("trace", "successful connection with client"), 1u);

  // By now the strangers' sessions have sent again and again.
  for (const auto& stranger : strangers) {
    EXPECT_EQ(stranger->Stats().inPackets, 0u) << stranger->LocalAddr().String() << " got KCP back";
    stranger->Close();
  }
  EXPECT_FALSE(elsewhere.receive(0ms)) << "the other host got a word back";
  EXPECT_FALSE(sameHost.receiveFrom(localEndpoint, 0ms)) << "the other port got a word back";
  visitor.value()->Close();
  ASSERT_EQ(served.wait_for(10s), std::future_status::ready) << log->dump();
}

TEST(P2PServeTest, AVisitorThatNeverComesReleasesThePort) {
  test::Rendezvous rendezvous;
  UdpPeer visitorPeer;
  const std::uint16_t localPort = test::freeUdpPort();
  auto log = std::make_shared<e2e::RecordingLogger>();
  P2POptions options = shortOptions();
  options.visitorWait = 300ms;
  auto served = test::startTask([local = "127.0.0.1:" + std::to_string(localPort),
                                 server = rendezvous.address(), log,
                                 options] { return serveRequest(local, server, log, options); });
  ASSERT_TRUE(answerRegistrations(rendezvous, visitorPeer.address()));
  visitorPeer.sendTo("p2pe", test::loopback(localPort));
  ASSERT_EQ(served.wait_for(10s), std::future_status::ready) << log->dump();
  EXPECT_TRUE(log->waitFor(
      "error", "no session from the visitor " + visitorPeer.address() + ": i/o timeout", 1s))
      << log->dump();
  EXPECT_TRUE(portFreeWithin(localPort, 5s));
}

// The server's "udpc" on the signal connection starts the setup from the session's local
// UDP address; the visitor's stream then reaches a target of the client's network.
TEST(P2PServeTest, AUdpcRequestLeadsToAServedVisitor) {
  e2e::TcpTarget target(e2e::echo);
  ASSERT_TRUE(target.ok());
  TRPClientOptions clientOptions = e2e::fastClientOptions();
  clientOptions.p2p = shortOptions();
  e2e::Session session({}, std::string(e2e::kKey), clientOptions);
  ASSERT_TRUE(session.waitConnected()) << session.log().dump();

  test::Rendezvous rendezvous;
  auto visitorPeer = std::make_unique<UdpPeer>();
  const std::uint16_t visitorPort = visitorPeer->port();
  const std::string server = rendezvous.address();
  EXPECT_FALSE(test::runTask([&] { return session.server().SendPeerToPeer(server, "secret"); }));
  auto local = answerRegistrations(rendezvous, visitorPeer->address());
  ASSERT_TRUE(local) << session.log().dump();
  visitorPeer->sendTo("p2pe", *local);
  ASSERT_TRUE(session.log().waitFor("trace", "start local p2p udp listen", 5s))
      << session.log().dump();
  visitorPeer.reset();

  auto visitor = test::dialKcpMux(visitorPort, *local, kVisitorThreshold, visitorMuxOptions());
  ASSERT_TRUE(visitor.ok()) << visitor.error().message();
  EXPECT_TRUE(test::runTask([&] { return echoThrough(visitor.value(), target.address()); }))
      << session.log().dump();
  visitor.value()->Close();
}

}  // namespace
}  // namespace vex

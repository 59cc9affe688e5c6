// The supervisor with real sessions against the test server: the states a user sees when the
// key is refused and when the server drops a connected session, and the reason it is shown
// for each way a profile fails to connect.
#include "app/supervisor.hpp"
#include "common/engine.hpp"
#include "integration/e2e/session.hpp"
#include "integration/e2e/targets.hpp"
#include "support/eventually.hpp"
#include "support/refusing_port.hpp"
#include "testserver/self_signed.hpp"
#include "testserver/test_server.hpp"

#include "support/run_task.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <functional>
#include <thread>

namespace vex {
namespace {

using namespace std::chrono_literals;

using test::eventually;

// Runs a real Supervisor, with real tunnel sessions, against in-process servers and polls its live
// state until the expected status, error text, failure reason or traffic count shows. The fixture
// owns one server and one supervisor, and its helpers act on the profile started last. The
// parameterised fixture adds a TLS server, a refusing port and a fixed certificate pin. The
// traffic test builds its own server because it needs a public port. In every teardown the profile
// is forgotten before the plain server stops.
class SupervisorServerTest : public ::testing::Test {
 protected:
  SupervisorServerTest() {
    auto started = testserver::TestServer::Start(engine().executor(), {.verifyKey = "good-key"});
    EXPECT_TRUE(started.ok());
    server_ = started.value();
    SupervisorOptions options;
    // Both limits are a fraction of a second, so a failure text and a fresh session appear within
    // one test.
    options.pauseBetweenSessions = 300ms;
    options.firstConnectionLimit = 400ms;
    options.sessionLogger = [](const std::string&) -> LoggerPtr { return nullptr; };
    options.appLogInfo = [](std::string_view, const AppLogAttributes&) {};
    // Sessions are real but use the test options: a 200ms retry pause, a 100ms watchdog and an
    // address probe on loopback.
    options.newSession = [](const SessionTarget& target, LoggerPtr logger) {
      return newTunnelSession(target, std::move(logger), e2e::fastClientOptions());
    };
    supervisor_ = Supervisor::Create(std::move(options));
  }
  ~SupervisorServerTest() override {
    // The profile goes first; otherwise the supervisor would still be running it when its server
    // disappears.
    supervisor_->Forget(id_);
    server_->Stop();
  }

  // Needs id_ from an earlier start. Each call takes a new reading, so two calls in a row may see
  // different moments.
  LiveState state() { return supervisor_->liveStates({id_})[0]; }
  void start(const std::string& key) { startAt(server_->bridgeAddress(), key); }
  void startAt(const std::string& addr, const std::string& key, bool tls = false) {
    id_ = addr + "|" + key;
    supervisor_->ToggleClient("p", addr, key, tls, true);
  }

  std::shared_ptr<testserver::TestServer> server_;
  std::shared_ptr<Supervisor> supervisor_;
  std::string id_;
};

TEST_F(SupervisorServerTest, ARefusedKeyShowsConnectingThenTheFailureTextAndKeepsTrying) {
  start("wrong-key");
  // Read right after the start, before the refusals have turned into an error text.
  EXPECT_EQ(state().Status, "connecting");
  EXPECT_EQ(state().Error, "");
  ASSERT_TRUE(eventually([&] { return state().Error == kFailedToConnect; }));
  EXPECT_EQ(state().Status, "connecting");
  // The session keeps trying: the server sees further refused attempts.
  const auto seen = server_->records().size();
  // Compared with the count taken just above, so attempts already recorded cannot satisfy it.
  ASSERT_TRUE(eventually([&] { return server_->records().size() > seen; }));
  EXPECT_TRUE(supervisor_->IsRunning(id_));
}

TEST_F(SupervisorServerTest, ADroppedSessionShowsTheLostTextAndANewSessionConnects) {
  start("good-key");
  ASSERT_TRUE(eventually([&] { return state().Status == "connected"; }));
  // The client can report itself connected before the server has registered both connections.
  // Without these waits DropSignal might find no signal connection to drop.
  ASSERT_TRUE(server_->waitForTunnels(1, 5s));
  ASSERT_TRUE(server_->waitForSignal(5s));
  server_->DropSignal();
  // The lost text has to be caught by polling before the next session connects; the 300ms pause
  // between sessions leaves time for that.
  ASSERT_TRUE(eventually([&] { return state().Error == kConnectionLost; }));
  EXPECT_EQ(state().Status, "connecting");
  ASSERT_TRUE(eventually([&] { return state().Status == "connected"; }));
}

// Every profile has the same certificate pinned.
class FixedPins final : public CertificatePins {
 public:
  // Ignores the profile id on lookup and discards new pins, so nothing a session does can change
  // the pin during a test.
  explicit FixedPins(std::string fingerprint) : fingerprint_(std::move(fingerprint)) {}
  std::string pinnedCertificate(const std::string&) override { return fingerprint_; }
  void pinCertificate(const std::string&, const std::string&) override {}

 private:
  const std::string fingerprint_;
};

// The bridges a case may dial: the plain one, and a TLS one that presents another certificate
// than the one every profile has pinned.
struct ReasonServers {
  // References into the fixture, valid only while it lives; the test builds this as a temporary
  // for a single address call.
  const testserver::TestServer& plain;
  const testserver::TestServer& tls;
  const test::RefusingPort& refusing;
};

struct ReasonCase {
  const char* name;
  // A function rather than a string, because the cases are built before any fixture has started
  // its servers and the ports are not known until then.
  std::function<std::string(const ReasonServers&)> address;
  std::string key;
  bool tls;
  FailureKind expected;
};

// GoogleTest finds this by argument lookup and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const ReasonCase& c, std::ostream* os) {
  *os << c.name;
}

// The base constructor has already made supervisor_ when this one runs, and the base destructor
// forgets the profile after this one ends. Members declared here are therefore gone while the
// supervisor still exists.
class SupervisorReasonTest : public SupervisorServerTest,
                             public ::testing::WithParamInterface<ReasonCase> {
 protected:
  SupervisorReasonTest() {
    auto started = testserver::TestServer::Start(
        engine().executor(),
        {.verifyKey = "good-key", .tls = testserver::keptCertificate().value().context});
    EXPECT_TRUE(started.ok());
    tlsServer_ = started.value();
    supervisor_->keepCertificatePinsIn(&pins_);
  }
  ~SupervisorReasonTest() override {
    // The supervisor holds a plain pointer to pins_, which is destroyed before the base destructor
    // runs, so it must be detached here.
    supervisor_->keepCertificatePinsIn(nullptr);
    tlsServer_->Stop();
  }

  std::shared_ptr<testserver::TestServer> tlsServer_;
  const test::RefusingPort refusing_;
  FixedPins pins_{testserver::keptCertificate().value().fingerprint};
};

TEST_P(SupervisorReasonTest, AFailingProfileShowsWhyAndKeepsTrying) {
  const ReasonCase& c = GetParam();
  startAt(c.address({*server_, *tlsServer_, refusing_}), c.key, c.tls);
  // The reason is awaited on its own because it can be known before the error text changes.
  ASSERT_TRUE(eventually([&] { return state().Failure == c.expected; }))
      << "last reason: " << reasonText(state().Failure);
  EXPECT_EQ(state().Status, "connecting");
  ASSERT_TRUE(eventually([&] { return state().Error == kFailedToConnect; }));
  // The reason stays beside the status text while the supervisor goes on retrying.
  EXPECT_EQ(state().Failure, c.expected);
  EXPECT_TRUE(supervisor_->IsRunning(id_));
}

// Shared by the cases that dial the plain bridge; the address is read when the test runs.
const auto serverAddress = [](const ReasonServers& s) { return s.plain.bridgeAddress(); };

// Apart from wrongKey, the cases use the accepted key, so a refused key cannot be what fails them.
// The last argument builds test names, which must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Failures, SupervisorReasonTest,
    ::testing::Values(
        ReasonCase{"wrongKey", serverAddress, "wrong-key", false, FailureKind::keyRejected},
        ReasonCase{"addressWithoutPort", [](auto&) { return std::string("not-an-address"); },
                   "good-key", false, FailureKind::badAddress},
        ReasonCase{"refused", [](auto& s) { return s.refusing.address(); }, "good-key", false,
                   FailureKind::refused},
        // A TLS profile against a plain bridge: the server drops the handshake.
        ReasonCase{"tlsAgainstPlain", serverAddress, "good-key", true, FailureKind::tlsFailed},
        ReasonCase{"anotherCertificate", [](auto& s) { return s.tls.bridgeAddress(); }, "good-key",
                   true, FailureKind::certificateChanged}),
    [](const auto& info) { return std::string(info.param.name); });

// An outside party sends through the tunnel with a plain blocking socket of its own, to an
// echo target behind the client; the profile's counters follow while the connection is open
// and keep its bytes once it has closed.
TEST(SupervisorTrafficTest, CountersMoveWhileAnOutsidePartySendsThroughTheTunnel) {
  e2e::TcpTarget target(e2e::echo);
  auto started = testserver::TestServer::Start(
      engine().executor(),
      {.verifyKey = "good-key", .publicPorts = {{.target = target.address()}}});
  ASSERT_TRUE(started.ok());
  auto server = started.value();
  SupervisorOptions options;
  // Sampling must be much shorter than the transfer, which lasts at least 300ms, or no sample
  // would fall inside it.
  options.trafficSample = 50ms;
  options.sessionLogger = [](const std::string&) -> LoggerPtr { return nullptr; };
  options.appLogInfo = [](std::string_view, const AppLogAttributes&) {};
  options.newSession = [](const SessionTarget& t, LoggerPtr logger) {
    return newTunnelSession(t, std::move(logger), e2e::fastClientOptions());
  };
  auto supervisor = Supervisor::Create(std::move(options));
  const std::string id = server->bridgeAddress() + "|good-key";
  supervisor->ToggleClient("p", server->bridgeAddress(), "good-key", false, true);
  auto traffic = [&] { return supervisor->liveStates({id})[0].Traffic; };
  ASSERT_TRUE(eventually([&] { return supervisor->liveStates({id})[0].Status == "connected"; }));
  ASSERT_TRUE(server->waitForTunnels(1, 5s));

  constexpr std::size_t kSize = 300000;
  asio::io_context io;
  asio::ip::tcp::socket outside(io);
  const NetAddr publicAddr = server->publicAddrs().at(0);
  outside.connect({publicAddr.ip, static_cast<unsigned short>(publicAddr.port)});
  const Bytes sent = e2e::pattern(kSize, 7);
  Bytes echoed(kSize);
  // Reads on a thread of its own while the writer sends. With blocking calls, sending everything
  // first could fill the buffers in both directions and stall the echo.
  std::thread reader([&] { asio::read(outside, asio::buffer(echoed)); });
  // Paced, so that the samples see the transfer while it runs.
  std::thread writer([&] {
    // 300000 / 30 makes 30 pieces of 10000 bytes with 10ms after each, so about six 50ms samples
    // fall within the transfer.
    for (std::size_t at = 0; at < kSize; at += kSize / 30) {
      asio::write(outside, asio::buffer(sent.data() + at, std::min(kSize / 30, kSize - at)));
      std::this_thread::sleep_for(10ms);
    }
  });
  // All conditions are tested on one snapshot, so they hold at the same moment.
  EXPECT_TRUE(eventually([&] {
    const TrafficSnapshot t = traffic();
    return t.rateIn > 0 && t.rateOut > 0 && t.openStreams == 1 && t.connectedSeconds >= 0;
  })) << trafficSummary(traffic());
  writer.join();
  reader.join();
  EXPECT_EQ(echoed, sent);
  // The echo returns what it gets, so both totals must reach exactly 300000. A zero rate shows
  // that a sample was taken after the last byte.
  ASSERT_TRUE(eventually([&] {
    const TrafficSnapshot t = traffic();
    return t.bytesIn == kSize && t.bytesOut == kSize && t.rateIn == 0;
  })) << trafficSummary(traffic());

  outside.close();
  ASSERT_TRUE(eventually([&] { return traffic().openStreams == 0; }));
  EXPECT_EQ(traffic().bytesIn, kSize);
  EXPECT_EQ(traffic().bytesOut, kSize);
  supervisor->Forget(id);
  server->Stop();
}

}  // namespace
}  // namespace vex

// Hole punching on loopback against a scripted server (three rendezvous ports) and a
// scripted visitor, with every time limit shortened.
#include "client/p2p/setup.hpp"

#include "support/log_recorder.hpp"
#include "support/run_task.hpp"
#include "udp_peer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <future>

namespace vex {
namespace {

using namespace std::chrono_literals;
using test::UdpPeer;

P2POptions shortOptions() {
  P2POptions options;
  options.replyLimit = 2s;
  options.silenceLimit = 2s;
  options.predictedPeriod = 30ms;
  options.guessedPeriod = 30ms;
  options.guessedStagger = 1ms;
  options.answerPeriod = 50ms;
  return options;
}

class PunchTest : public ::testing::Test {
 protected:
  std::future<Result<PunchedPath>> start(P2POptions options = shortOptions()) {
    return start(rendezvous.address(), options);
  }
  std::future<Result<PunchedPath>> start(std::string server, P2POptions options) {
    return test::startTask([local = local, server, options] {
      return handleP2PUdp(local, server, "secret", "p2pp", options);
    });
  }

  // Each rendezvous port takes our registration and answers with its reply.
  void answerRegistrations(const std::array<std::string, 3>& replies) {
    for (int i = 0; i < 3; ++i) {
      auto registration = rendezvous.ports[i]->receiveFrom(localEndpoint, 5s);
      ASSERT_TRUE(registration) << "no registration at port +" << i;
      EXPECT_EQ(registration->payload, "secret*#*p2pp*#*");
      if (!replies[i].empty()) rendezvous.ports[i]->sendTo(replies[i], localEndpoint);
    }
  }

  static Result<PunchedPath> outcome(std::future<Result<PunchedPath>>& setup) {
    if (setup.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "the setup did not end";
      std::abort();
    }
    return setup.get();
  }

  // How many datagrams holding `word` the visitor has from us, waiting `quiet` for more.
  int countFromLocal(std::string_view word, std::chrono::milliseconds quiet) {
    int count = 0;
    while (auto datagram = visitor.receiveFrom(localEndpoint, quiet)) {
      if (datagram->payload == word) ++count;
    }
    return count;
  }

  // Whether the local port is free again, that is the setup's socket is closed.
  bool localPortFree() {
    try {
      UdpPeer probe(localEndpoint.port());
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  test::Rendezvous rendezvous;
  UdpPeer visitor;
  const std::uint16_t localPort = test::freeUdpPort();
  const std::string local = "127.0.0.1:" + std::to_string(localPort);
  const test::udp::endpoint localEndpoint = test::loopback(localPort);
};

// The visitor hears our probe at the predicted port and answers with `word`.
TEST_F(PunchTest, AnAnswerToOurProbeFinishesWithItsSender) {
  struct Case {
    const char* word;
    int pathWorksSent;  // "p2pe" datagrams we send back
  };
  for (const Case& c : {Case{"p2ps", 20}, Case{"p2pe", 0}}) {
    SCOPED_TRACE(c.word);
    auto setup = start();
    // Equal ports: the NAT keeps the port, so it is the predicted one.
    answerRegistrations({visitor.address(), visitor.address(), visitor.address()});
    auto probe = visitor.receiveFrom(localEndpoint, 5s);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->payload, "p2pc");
    visitor.sendTo(c.word, localEndpoint);

    auto path = outcome(setup);
    ASSERT_TRUE(path.ok()) << path.error().message();
    EXPECT_EQ(path->visitor, visitor.endpoint());
    // The path is handed on as a fresh socket on the same local address.
    EXPECT_EQ(path->socket->local_endpoint(), localEndpoint);
    EXPECT_EQ(countFromLocal("p2pe", 200ms), c.pathWorksSent);
    path->socket->close();
  }
}

TEST_F(PunchTest, AProbeIsAnsweredUntilTheSocketIsGone) {
  auto setup = start();
  answerRegistrations({visitor.address(), visitor.address(), visitor.address()});
  visitor.sendTo("p2pc", localEndpoint);
  std::optional<test::ReceivedDatagram> answer;
  do {
    answer = visitor.receiveFrom(localEndpoint, 5s);
  } while (answer && answer->payload == "p2pc");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->payload, "p2ps");
  visitor.sendTo("p2pe", localEndpoint);
  auto path = outcome(setup);
  ASSERT_TRUE(path.ok()) << path.error().message();
  EXPECT_EQ(path->visitor, visitor.endpoint());
  // Whatever was sent before the setup ended has arrived; the answerer's next send goes to
  // a closed socket and ends it.
  countFromLocal("p2ps", 0ms);
  EXPECT_EQ(countFromLocal("p2ps", 300ms), 0);
  path->socket->close();
}

// A flood of probes must not pile up answerers: one sender has one answerer at a time, and
// beyond the limit further senders go unanswered.
TEST_F(PunchTest, ProbesBeyondTheAnswererLimitsGoUnanswered) {
  P2POptions options = shortOptions();
  options.maxAnswerers = 2;
  options.answerPeriod = 10s;     // one answer each within the test
  options.predictedPeriod = 10s;  // and no probes of ours in between
  auto setup = start(options);
  answerRegistrations({visitor.address(), visitor.address(), visitor.address()});
  // Ports of the visitor's host that the replies do not name, as behind a NAT that hands
  // out a port per destination.
  std::array<UdpPeer, 3> others;
  for (int i = 0; i < 10; ++i) visitor.sendTo("p2pc", localEndpoint);
  auto first = visitor.receiveFrom(localEndpoint, 5s);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->payload, "p2ps");
  EXPECT_EQ(countFromLocal("p2ps", 300ms), 0) << "a second answerer for the same sender";
  for (UdpPeer& other : others) other.sendTo("p2pc", localEndpoint);
  int answered = 0;
  for (UdpPeer& other : others) {
    if (auto answer = other.receiveFrom(localEndpoint, 300ms)) {
      EXPECT_EQ(answer->payload, "p2ps");
      ++answered;
    }
  }
  EXPECT_EQ(answered, 1) << "the limit is two answerers, the visitor's is one of them";
  visitor.sendTo("p2pe", localEndpoint);
  auto path = outcome(setup);
  ASSERT_TRUE(path.ok()) << path.error().message();
  path->socket->close();
}

// Behind a NAT that hands out a port per destination, the visitor's probe reaches us from a
// port that no reply names; it is answered there, and its answer makes that the path.
TEST_F(PunchTest, AVisitorProbingFromAnUnnamedPortOfItsHostIsTaken) {
  UdpPeer named;  // the port the rendezvous server saw
  auto setup = start();
  answerRegistrations({named.address(), named.address(), named.address()});
  visitor.sendTo("p2pc", localEndpoint);
  std::optional<test::ReceivedDatagram> answer = visitor.receiveFrom(localEndpoint, 5s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->payload, "p2ps");
  visitor.sendTo("p2pe", localEndpoint);
  auto path = outcome(setup);
  ASSERT_TRUE(path.ok()) << path.error().message();
  EXPECT_EQ(path->visitor, visitor.endpoint());
  path->socket->close();
}

// Nobody but the visitor gets a word out of the socket or becomes the path: not another
// host, whatever it sends, and not another port of the visitor's host that answers probes
// it never got.
TEST_F(PunchTest, StrangersGetNothingAndCannotTakeThePath) {
  UdpPeer elsewhere(0, "127.0.0.2");
  UdpPeer sameHost;
  auto setup = start();
  answerRegistrations({visitor.address(), visitor.address(), visitor.address()});
  for (const char* word : {"p2pc", "p2ps", "p2pe"}) elsewhere.sendTo(word, localEndpoint);
  for (const char* word : {"p2ps", "p2pe"}) sameHost.sendTo(word, localEndpoint);
  EXPECT_EQ(setup.wait_for(200ms), std::future_status::timeout) << "a stranger was taken";

  auto probe = visitor.receiveFrom(localEndpoint, 5s);
  ASSERT_TRUE(probe);
  visitor.sendTo("p2ps", localEndpoint);
  auto path = outcome(setup);
  ASSERT_TRUE(path.ok()) << path.error().message();
  EXPECT_EQ(path->visitor, visitor.endpoint());
  EXPECT_EQ(countFromLocal("p2pe", 200ms), 20);
  EXPECT_FALSE(elsewhere.receive(200ms)) << "the other host got an answer";
  EXPECT_FALSE(sameHost.receiveFrom(localEndpoint, 0ms)) << "the other port got an answer";
  path->socket->close();
}

TEST_F(PunchTest, GuessedPortsReachAVisitorOffThePredictedPort) {
  test::LogRecorder logs;
  auto setup = start();
  // Ports one apart: predicted is the visitor's port − 39, guessed are − 40 .. + 10.
  const int v = visitor.port();
  auto at = [](int port) { return "127.0.0.1:" + std::to_string(port); };
  answerRegistrations({at(v - 42), at(v - 41), at(v - 40)});
  auto probe = visitor.receiveFrom(localEndpoint, 5s);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->payload, "p2pc");
  visitor.sendTo("p2ps", localEndpoint);
  auto path = outcome(setup);
  ASSERT_TRUE(path.ok()) << path.error().message();
  EXPECT_EQ(path->visitor, visitor.endpoint());
  EXPECT_EQ(countFromLocal("p2pe", 200ms), 20);
  EXPECT_TRUE(logs.contains(7, "try send test packet to target " + at(v - 39))) << logs.dump();
  EXPECT_TRUE(logs.contains(7, "try send test packet to target " + visitor.address()));
  path->socket->close();
}

TEST_F(PunchTest, AnyDatagramRestartsTheSilenceLimitButOnlyWordsCount) {
  P2POptions options = shortOptions();
  options.silenceLimit = 500ms;
  auto setup = start(options);
  answerRegistrations({visitor.address(), visitor.address(), visitor.address()});
  // Three times the limit in all, never more than a fifth of it without a datagram.
  for (int i = 0; i < 15; ++i) {
    visitor.sendTo("p2pe!", localEndpoint);
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(setup.wait_for(0s), std::future_status::timeout) << "a 5-byte datagram counted";
  visitor.sendTo("p2pe", localEndpoint);
  auto path = outcome(setup);
  ASSERT_TRUE(path.ok()) << path.error().message();
  path->socket->close();
}

TEST_F(PunchTest, SilenceEndsTheProbing) {
  P2POptions options = shortOptions();
  options.silenceLimit = 200ms;
  auto setup = start(options);
  answerRegistrations({visitor.address(), visitor.address(), visitor.address()});
  auto path = outcome(setup);
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error().message(),
            "connect to the target failed, maybe the nat type is not support p2p");
  EXPECT_TRUE(localPortFree());
}

TEST_F(PunchTest, TwoRepliesOfThreeEndTheSetupAtTheReplyLimit) {
  P2POptions options = shortOptions();
  options.replyLimit = 300ms;
  auto setup = start(options);
  answerRegistrations({visitor.address(), visitor.address(), ""});
  // A reply from anyone but the third rendezvous port does not stand in for it.
  visitor.sendTo(visitor.address(), localEndpoint);
  auto path = outcome(setup);
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error().message(), "read udp " + local + ": i/o timeout");
  EXPECT_TRUE(localPortFree());
}

// Ports +1 and +2 of a rendezvous address at the top of the range are no ports: the
// registration fails instead of going to the port the number wraps to.
TEST_F(PunchTest, RegistrationNeverGoesPastTheLastPort) {
  auto setup = start("127.0.0.1:65535", shortOptions());
  auto path = outcome(setup);
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error().message(), "resolve udp 127.0.0.1:65536: invalid port");
  EXPECT_TRUE(localPortFree());
}

TEST_F(PunchTest, APasswordIsTakenUpToItsLimitAndALongerOneSendsNothing) {
  P2POptions options = shortOptions();
  options.replyLimit = 100ms;
  for (const std::size_t size : {kMaxP2PPassword, kMaxP2PPassword + 1}) {
    SCOPED_TRACE(size);
    const std::string password(size, 'x');
    auto setup = test::startTask([local = local, server = rendezvous.address(), password, options] {
      return handleP2PUdp(local, server, password, "p2pp", options);
    });
    auto path = outcome(setup);
    ASSERT_FALSE(path.ok());
    auto registration = rendezvous.ports[0]->receiveFrom(localEndpoint, 100ms);
    if (size <= kMaxP2PPassword) {
      EXPECT_EQ(path.error().message(), "read udp " + local + ": i/o timeout");
      ASSERT_TRUE(registration);
      EXPECT_EQ(registration->payload, password + "*#*p2pp*#*");
    } else {
      EXPECT_EQ(path.error().message(), "the p2p password is too long: 1025 bytes, at most 1024");
      EXPECT_FALSE(registration);
    }
  }
}

TEST_F(PunchTest, UnusableRendezvousAddressesAreRefused) {
  for (const char* server : {"127.0.0.1", "127.0.0.1:0", ":5000", "127.0.0.1:", "", "a\"b"}) {
    SCOPED_TRACE(server);
    test::LogRecorder logs;
    auto setup = start(server, shortOptions());
    auto path = outcome(setup);
    ASSERT_FALSE(path.ok());
    const std::string quoted =
        server == std::string("a\"b") ? "\"a\\\"b\"" : "\"" + std::string(server) + "\"";
    const std::string expected =
        "invalid p2p server address " + quoted + ", please set p2p_ip and p2p_port in vex.conf";
    EXPECT_EQ(path.error().message(), expected);
    EXPECT_TRUE(logs.contains(3, expected)) << logs.dump();
  }
}

}  // namespace
}  // namespace vex

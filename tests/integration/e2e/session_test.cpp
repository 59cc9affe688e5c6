// The client session against the test server: retries on a refused key, the end of the
// session when the server drops either connection, Close in each phase, and the signal
// connection's words.
#include "integration/e2e/session.hpp"

#include "support/run_task.hpp"

#include <gtest/gtest.h>

namespace vex::e2e {
namespace {

using namespace std::chrono_literals;
using test::runTask;

constexpr std::string_view kRefusedRetry =
    "The connection server failed and will be reconnected in five seconds, error";
constexpr std::string_view kSignalLost = "Accept server data error";

TEST(SessionTest, ARefusedKeyIsLoggedAtEveryAttemptAndTheSessionKeepsTrying) {
  Session session({}, "wrong-key");
  ASSERT_TRUE(session.log().waitFor("error", kRefusedRetry, 10s, 3)) << session.log().dump();
  EXPECT_FALSE(session.client().IsConnected());
  EXPECT_GE(session.log().count("error", "Validation key wr****** incorrect"), 3u)
      << session.log().dump();
  EXPECT_GE(session.server().records().size(), 3u);
}

// Whichever connection the server drops, the whole session ends: Start returns, the flag
// drops, and the signal loop reports its end.
TEST(SessionTest, TheServerDroppingEitherConnectionEndsTheSession) {
  struct Case {
    const char* name;
    void (testserver::TestServer::*drop)();
  };
  for (const Case& c : {Case{"tunnel", &testserver::TestServer::DropTunnel},
                        Case{"signal", &testserver::TestServer::DropSignal}}) {
    Session session;
    ASSERT_TRUE(session.waitConnected()) << c.name << "\n" << session.log().dump();
    (session.server().*c.drop)();
    EXPECT_TRUE(session.waitEnded()) << c.name;
    EXPECT_FALSE(session.client().IsConnected()) << c.name;
    EXPECT_EQ(session.log().count("error", kSignalLost), 1u) << c.name << "\n"
                                                             << session.log().dump();
    EXPECT_EQ(session.log().count("info", "Successful connection with server"), 1u) << c.name;
  }
}

TEST(SessionTest, IsConnectedIsFalseThenTrueWhileServingThenFalseOnceClosed) {
  Session session({}, std::string(kKey), fastClientOptions(), false);
  EXPECT_FALSE(session.client().IsConnected());
  session.start();
  ASSERT_TRUE(session.waitConnected()) << session.log().dump();
  EXPECT_TRUE(session.client().IsConnected());
  session.client().Close();
  EXPECT_FALSE(session.client().IsConnected());
  EXPECT_TRUE(session.waitEnded());
}

TEST(SessionTest, ClosingTwiceClosesOnceAndQuietly) {
  Session session;
  ASSERT_TRUE(session.waitConnected()) << session.log().dump();
  session.client().Close();
  session.client().Close();
  ASSERT_TRUE(session.waitEnded());
  // Both bridge connections were closed by the client and the server saw each end once.
  const auto records = session.server().waitForFinished(2, 10s);
  EXPECT_EQ(records.size(), 2u);
  // A close the owner asked for is no failure: neither the signal loop's failed read nor the
  // tunnel's failed accept is reported.
  EXPECT_EQ(session.log().count("error", ""), 0u) << session.log().dump();
  EXPECT_EQ(session.log().count("warn", ""), 0u) << session.log().dump();
}

TEST(SessionTest, CloseDuringThePauseEndsStartWithoutAnotherAttempt) {
  TRPClientOptions options = fastClientOptions();
  options.retryPause = 1s;  // long enough that Close surely lands inside it
  Session session({}, "wrong-key", options);
  ASSERT_TRUE(session.log().waitFor("error", kRefusedRetry, 10s)) << session.log().dump();
  session.client().Close();
  ASSERT_TRUE(session.waitEnded());
  EXPECT_EQ(session.log().count("error", kRefusedRetry), 1u) << session.log().dump();
  EXPECT_EQ(session.server().records().size(), 1u);
}

TEST(SessionTest, CloseBeforeStartReturnsAtOnceWithoutDialing) {
  Session session({}, std::string(kKey), fastClientOptions(), false);
  session.client().Close();
  session.start();
  ASSERT_TRUE(session.waitEnded(2s));
  EXPECT_TRUE(session.server().records().empty());
  EXPECT_TRUE(session.log().lines().empty()) << session.log().dump();
}

// What comes before an "rlip" must be consumed whole for the "rlip" to be read and answered
// with the local address report: an unknown word is skipped, and a "udpc" request (its
// rendezvous address and password) is handed to the peer-to-peer task.
TEST(SessionTest, TheSignalLoopGoesOnAfterEachKindOfWord) {
  struct Case {
    const char* name;
    asio::awaitable<Error> (*send)(testserver::TestServer&);
  };
  const Case cases[] = {
      {"unknown word", [](testserver::TestServer& s) { return s.SendWord("abcd"); }},
      {"udpc", [](testserver::TestServer& s) { return s.SendPeerToPeer("127.0.0.1:9", "pw"); }},
  };
  TRPClientOptions options = fastClientOptions();
  options.localAddr.interfaces = [] {
    return std::vector<NetInterface>{
        {"eth0", true, false, {asio::ip::make_address("10.1.2.3")}},
    };
  };
  for (const Case& c : cases) {
    Session session({}, std::string(kKey), options);
    ASSERT_TRUE(session.waitConnected()) << session.log().dump();
    EXPECT_FALSE(runTask([&] { return c.send(session.server()); })) << c.name;
    EXPECT_FALSE(runTask([&] { return session.server().SendWord("rlip"); })) << c.name;
    EXPECT_EQ(session.server().waitForAnswer(10s), "10.1.2.3") << c.name;
    EXPECT_TRUE(session.log().waitFor("info", "reported local addr: 10.1.2.3", 5s))
        << c.name << "\n"
        << session.log().dump();
    EXPECT_TRUE(session.client().IsConnected()) << c.name;
  }
}

// A server asking for more peer-to-peer setups at once than the session runs gets the extra
// requests dropped with a warning; once the running setups end, requests are taken again.
TEST(SessionTest, PeerToPeerSetupsBeyondTheLimitAreDroppedUntilTheRunningOnesEnd) {
  constexpr std::string_view kDropped = "peer-to-peer request dropped: 2 setups are running";
  TRPClientOptions options = fastClientOptions();
  options.p2p.maxSetups = 2;
  options.p2p.replyLimit = 2s;  // the rendezvous never answers; each setup then fails
  Session session({}, std::string(kKey), options);
  ASSERT_TRUE(session.waitConnected()) << session.log().dump();
  const auto request = [&] {
    return runTask([&] { return session.server().SendPeerToPeer("127.0.0.1:9", "pw"); });
  };
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(request());
  ASSERT_TRUE(session.log().waitFor("warn", kDropped, 5s, 3)) << session.log().dump();
  // Both running setups fail once their replies are overdue, and count themselves out.
  ASSERT_TRUE(session.log().waitFor("error", "", 10s, 2)) << session.log().dump();
  EXPECT_FALSE(request());
  EXPECT_FALSE(runTask([&] { return session.server().SendWord("rlip"); }));
  EXPECT_TRUE(session.server().waitForAnswer(10s).has_value());
  EXPECT_EQ(session.log().count("warn", kDropped), 3u) << session.log().dump();
  EXPECT_TRUE(session.client().IsConnected());
}

}  // namespace
}  // namespace vex::e2e

// The bridge handshake against a real server over loopback TCP: the exact client bytes, the
// answers that count as acceptance or refusal, and the exchange deadline.
#include "client/bridge.hpp"

#include "common/md5.hpp"
#include "conn/tcp_listener.hpp"
#include "testserver/test_server.hpp"

#include "support/handshake_bytes.hpp"
#include "support/log_recorder.hpp"
#include "support/run_task.hpp"
#include "support/silent_server.hpp"

#include <gtest/gtest.h>

namespace vex {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// Runs the client's handshake through NewConn and judges it from both ends: the result the caller
// gets and the bytes the server recorded. Most tests start a test server with a chosen key or
// answer, dial it, close the connection, and then wait for the finished record before comparing.
// The timeout, early close and refused dial cases use a silent server or a bare listener instead,
// since they need a peer that breaks off or is absent.
constexpr std::string_view kKey = "abcdef";

std::shared_ptr<testserver::TestServer> startServer(testserver::ServerOptions options) {
  auto server = testserver::TestServer::Start(engine().executor(), std::move(options));
  EXPECT_TRUE(server.ok());
  return server.value();
}

// Runs the coroutine to its result, so tests can stay plain sequential code. The address is
// captured by reference, which holds because the call does not return before the task has its
// result.
Result<ConnPtr> dial(const std::string& address, std::string_view key, std::string_view kind,
                     BridgeOptions options = {}) {
  return runTask(
      [&] { return NewConn(address, std::string(key), std::string(kind), false, options); });
}

class BridgeKindTest : public ::testing::TestWithParam<std::string> {};

TEST_P(BridgeKindTest, ClientSendsExactlyTheSixtyHandshakeBytes) {
  auto server = startServer({.verifyKey = std::string(kKey)});
  auto conn = dial(server->bridgeAddress(), kKey, GetParam());
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  conn.value()->Close();
  auto records = server->waitForFinished(1, 10s);
  server->Stop();
  // Stops the test here on a wrong count, because the checks below index the first record.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].received, test::expectedHandshakeBytes(kKey, GetParam()));
  EXPECT_EQ(records[0].received.size(), 60u);
  EXPECT_EQ(records[0].kind, GetParam());
}

// Both kind words have four characters, so the total of 60 bytes holds for either parameter.
INSTANTIATE_TEST_SUITE_P(Kinds, BridgeKindTest, ::testing::Values("main", "chan"));

TEST(BridgeHandshakeTest, AnyVersionAnswerStillLeadsToTheKeyDigest) {
  auto server =
      startServer({.verifyKey = std::string(kKey), .versionAnswer = std::string(32, 'z')});
  // The server answers with 32 letters z as its version, and the client must still go on to send
  // the same bytes as in a normal exchange.
  auto conn = dial(server->bridgeAddress(), kKey, "main");
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  conn.value()->Close();
  auto records = server->waitForFinished(1, 10s);
  server->Stop();
  EXPECT_EQ(records.at(0).received, test::expectedHandshakeBytes(kKey, "main"));
}

TEST(BridgeHandshakeTest, AnyFourBytesOtherThanTheRefusalMeanAccepted) {
  // The count constructor is needed for the four zero bytes: a string built from a literal would
  // end at the first zero.
  for (std::string word : {std::string(4, '\0'), std::string("vkez"), std::string("VKEY")}) {
    auto server = startServer({.verifyKey = std::string(kKey), .acceptWord = word});
    auto conn = dial(server->bridgeAddress(), kKey, "chan");
    EXPECT_TRUE(conn.ok()) << conn.error().message();
    if (conn.ok()) conn.value()->Close();
    server->Stop();
  }
}

TEST(BridgeHandshakeTest, RefusalNamesTheMaskedKeyAndWritesNoKindWord) {
  auto server = startServer({.verifyKey = "another-key"});
  auto conn = dial(server->bridgeAddress(), kKey, "main");
  ASSERT_FALSE(conn.ok());
  // The message shows the first two characters of the key and then six asterisks, although only
  // four characters of abcdef are hidden, so the mask does not give away the key's length.
  EXPECT_EQ(conn.error().message(), "Validation key ab****** incorrect");
  auto records = server->waitForFinished(1, 10s);
  server->Stop();
  const Bytes full = test::expectedHandshakeBytes(kKey, "main");
  // The kind word is the last 4 of the 60 bytes, so a refused client must have sent exactly the
  // first 56.
  EXPECT_EQ(records.at(0).received, Bytes(full.begin(), full.end() - 4));
}

TEST(BridgeHandshakeTest, TheKeyItselfNeverTravels) {
  const std::string key = "a-rather-distinctive-secret";
  auto server = startServer({.verifyKey = key});
  auto conn = dial(server->bridgeAddress(), key, "main");
  ASSERT_TRUE(conn.ok());
  conn.value()->Close();
  auto records = server->waitForFinished(1, 10s);
  server->Stop();
  const std::string sent(records.at(0).received.begin(), records.at(0).received.end());
  EXPECT_EQ(sent.find(key), std::string::npos);
  // Finding the digest shows that the key step did take place; without this check, the search
  // above would also pass on an empty record.
  EXPECT_NE(sent.find(Md5(key)), std::string::npos);
}

TEST(BridgeHandshakeTest, ASilentServerFailsTheExchangeAtItsDeadline) {
  test::SilentServer silent;
  const auto started = std::chrono::steady_clock::now();
  auto conn = dial(silent.address(), kKey, "main", {.exchangeTimeout = 300ms});
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(conn.ok());
  EXPECT_TRUE(conn.error().Is(errc::timeout)) << conn.error().message();
  // The clock starts before the dial, so the wait cannot measure shorter than the timeout. The
  // extra 5 seconds above it are slack for a slow machine.
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 300ms + 5s);
}

TEST(BridgeHandshakeTest, AServerThatClosesAfterTheVersionsGivesEndOfStreamAlsoLogged) {
  test::LogRecorder log;
  auto listener = TcpListener::Listen(engine().executor(), "127.0.0.1", "0");
  ASSERT_TRUE(listener.ok());
  spawn([l = listener.value()]() -> asio::awaitable<void> {
    auto accepted = co_await l->Accept();
    if (!accepted) co_return;
    // Takes 24 bytes off the socket before closing. Closing with unread data can make TCP reset
    // the connection, and the client would then see a reset instead of end of stream.
    Bytes versions(3 + 10 + 11);
    co_await ReadFull(*accepted.value(), asio::buffer(versions));
    accepted.value()->Close();
  });
  auto conn = dial(listener.value()->Addr().String(), kKey, "main");
  listener.value()->Close();
  ASSERT_FALSE(conn.ok());
  EXPECT_TRUE(conn.error().IsEof()) << conn.error().message();
  EXPECT_TRUE(log.contains(3, "EOF")) << log.dump();
}

TEST(BridgeHandshakeTest, BadAddressesAndRefusedDialsFail) {
  EXPECT_EQ(dial("no-port", kKey, "main").error().message(),
            "address no-port: missing port in address");
  // Port 0 lets the system pick a free port. Closing the listener leaves an address where nothing
  // is expected to listen, so the dial is refused.
  auto listener = TcpListener::Listen(engine().executor(), "127.0.0.1", "0");
  ASSERT_TRUE(listener.ok());
  const std::string address = listener.value()->Addr().String();
  listener.value()->Close();
  EXPECT_FALSE(dial(address, kKey, "main").ok());
}

}  // namespace
}  // namespace vex

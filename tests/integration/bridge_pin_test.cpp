// The bridge certificate pinned on first use, against the test server over TLS: the first
// connection adopts the server's key fingerprint, the same key passes later, and a server that
// presents another key is refused before a single byte of the exchange — the key digest
// above all — reaches it.
#include "client/bridge.hpp"

#include "testserver/self_signed.hpp"
#include "testserver/test_server.hpp"

#include "support/handshake_bytes.hpp"
#include "support/run_task.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace vex {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// Drives one CertificatePin through dials to a TLS server whose certificate can be swapped while
// it runs. The fixture makes two certificates and starts the server with the first; pinOf builds a
// pin whose events land in heard_, and dial connects with it. Tests then compare three views: the
// dial's result, the fingerprint the pin holds, and what the server recorded.
constexpr std::string_view kKey = "pinned-key";

// What the pin told its owner.
struct Heard {
  // Guards both lists, as the pin's events may arrive on another thread than the one running the
  // test body.
  std::mutex mu;
  std::vector<std::string> pinned;
  std::vector<std::string> refused;
};

class BridgePinTest : public ::testing::Test {
 protected:
  // Both certificates are initialized before the body runs, so the server can start with the first
  // one's context. The second is only kept ready for tests that swap it in.
  BridgePinTest()
      : first_(testserver::keptCertificate().value()),
        second_(testserver::keptCertificate().value()) {
    auto started = testserver::TestServer::Start(
        engine().executor(), {.verifyKey = std::string(kKey), .tls = first_.context});
    EXPECT_TRUE(started.ok());
    server_ = started.value();
  }
  ~BridgePinTest() override { server_->Stop(); }

  // The events capture the fixture, so a pin must not report after the fixture is gone. The tests
  // keep their pins as locals, which end before it.
  CertificatePinPtr pinOf(std::string pinned) {
    return std::make_shared<CertificatePin>(std::move(pinned),
                                            CertificatePin::Events{
                                                .pinned =
                                                    [this](const std::string& f) {
                                                      std::lock_guard lock(heard_.mu);
                                                      heard_.pinned.push_back(f);
                                                    },
                                                .refused =
                                                    [this](const std::string& f) {
                                                      std::lock_guard lock(heard_.mu);
                                                      heard_.refused.push_back(f);
                                                    },
                                            });
  }

  Result<ConnPtr> dial(const CertificatePinPtr& pin) {
    auto conn = runTask([&] {
      return NewConn(server_->bridgeAddress(), std::string(kKey), "main", true, {.pin = pin});
    });
    // Closes a successful connection at once, so that the server can finish its record. The caller
    // still gets the result, but only to check success or the error.
    if (conn.ok()) conn.value()->Close();
    return conn;
  }

  testserver::PresentedCertificate first_;
  testserver::PresentedCertificate second_;
  std::shared_ptr<testserver::TestServer> server_;
  Heard heard_;
};

TEST_F(BridgePinTest, TheFirstConnectionAdoptsTheServersKeyAndTheSameKeyPassesLater) {
  auto pin = pinOf("");
  ASSERT_TRUE(dial(pin).ok());
  EXPECT_EQ(pin->pinned(), first_.fingerprint);
  // The same pin object is used again, so this dial is checked against the fingerprint adopted by
  // the first one.
  ASSERT_TRUE(dial(pin).ok());

  auto records = server_->waitForFinished(2, 10s);
  ASSERT_EQ(records.size(), 2u);
  for (const auto& r : records) EXPECT_EQ(r.received, test::expectedHandshakeBytes(kKey, "main"));
  std::lock_guard lock(heard_.mu);
  // A list of exactly one entry shows that the second dial did not report the key as newly pinned.
  EXPECT_EQ(heard_.pinned, std::vector<std::string>{first_.fingerprint});
  EXPECT_TRUE(heard_.refused.empty());
}

TEST_F(BridgePinTest, AnotherKeyIsRefusedBeforeAnyByteOfTheExchange) {
  auto pin = pinOf(first_.fingerprint);
  // The pin already holds the first fingerprint, so the swapped certificate makes this first dial
  // a mismatch.
  server_->PresentCertificate(second_.context);

  auto refused = dial(pin);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "server certificate changed: pinned " + first_.fingerprint +
                                           ", presented " + second_.fingerprint);
  // A refusal must leave the pin as it was; taking over the presented key would let the next dial
  // to that server pass.
  EXPECT_EQ(pin->pinned(), first_.fingerprint);

  auto records = server_->waitForFinished(1, 10s);
  ASSERT_EQ(records.size(), 1u);
  // The record must be finished before its emptiness means anything, since bytes could still
  // arrive on an open connection.
  EXPECT_TRUE(records[0].finished);
  EXPECT_TRUE(records[0].received.empty()) << "the client wrote after a refused certificate";
  std::lock_guard lock(heard_.mu);
  EXPECT_EQ(heard_.refused, std::vector<std::string>{second_.fingerprint});
  EXPECT_TRUE(heard_.pinned.empty());
}

TEST_F(BridgePinTest, TheServerGoingBackToThePinnedKeyIsAcceptedAgain) {
  auto pin = pinOf(first_.fingerprint);
  server_->PresentCertificate(second_.context);
  // This refusal is the setup: the same pin must accept the first key afterwards, which shows that
  // a mismatch does not block later dials.
  ASSERT_FALSE(dial(pin).ok());
  server_->PresentCertificate(first_.context);
  auto conn = dial(pin);
  EXPECT_TRUE(conn.ok()) << conn.error().message();
}

}  // namespace
}  // namespace vex

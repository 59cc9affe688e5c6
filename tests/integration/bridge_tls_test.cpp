// The bridge handshake over TLS: the same 60 bytes inside TLS, and any server certificate
// accepted, whether self-signed, expired or issued for another name.
#include "client/bridge.hpp"

#include "testserver/self_signed.hpp"
#include "testserver/test_server.hpp"

#include "support/handshake_bytes.hpp"
#include "support/run_task.hpp"
#include "support/silent_server.hpp"

#include <gtest/gtest.h>

namespace vex {
namespace {

using namespace std::chrono_literals;
using test::runTask;

struct CertificateCase {
  std::string label;
  testserver::CertificateRequest request;
};

// The server's last reference may go on an engine thread while the process already exits;
// keeping every context until the end keeps its release away from OpenSSL's own clean-up.
void keepForTheProcess(std::shared_ptr<asio::ssl::context> context) {
  static auto* kept = new std::vector<std::shared_ptr<asio::ssl::context>>;
  static std::mutex mu;
  std::lock_guard lock(mu);
  kept->push_back(std::move(context));
}

void PrintTo(const CertificateCase& c, std::ostream* out) {
  *out << c.label;
}

std::string caseName(
    const ::testing::TestParamInfo<std::tuple<CertificateCase, std::string>>& info) {
  return std::get<0>(info.param).label + "_" + std::get<1>(info.param);
}

class BridgeTlsTest : public ::testing::TestWithParam<std::tuple<CertificateCase, std::string>> {};

TEST_P(BridgeTlsTest, AcceptsTheCertificateAndSendsTheSixtyBytes) {
  const auto& [certificate, kind] = GetParam();
  auto pem = testserver::makeSelfSignedCertificate(certificate.request);
  ASSERT_TRUE(pem.ok());
  auto context = testserver::makeTlsServerContext(*pem);
  ASSERT_TRUE(context.ok());
  keepForTheProcess(context.value());
  auto server = testserver::TestServer::Start(engine().executor(),
                                              {.verifyKey = "tls-key", .tls = context.value()});
  ASSERT_TRUE(server.ok());

  // Dial by name, so the client also offers the (mismatching) name.
  const std::string address = "localhost:" + std::to_string(server.value()->bridgeAddr().port);
  auto conn = runTask([&] { return NewConn(address, "tls-key", kind, true); });
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  conn.value()->Close();

  auto records = server.value()->waitForFinished(1, 10s);
  server.value()->Stop();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].received, test::expectedHandshakeBytes("tls-key", kind));
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, BridgeTlsTest,
    ::testing::Combine(
        ::testing::Values(CertificateCase{"selfSigned", {}},
                          CertificateCase{"expired", {.notBefore = -48h, .notAfter = -24h}},
                          CertificateCase{"wrongName", {.commonName = "another-host.invalid"}}),
        ::testing::Values("main", "chan")),
    caseName);

TEST(BridgeTlsDeadlineTest, AServerThatNeverAnswersTlsCannotHoldTheDial) {
  test::SilentServer silent;
  auto conn = runTask(
      [&] { return NewConn(silent.address(), "k", "main", true, {.exchangeTimeout = 300ms}); });
  ASSERT_FALSE(conn.ok());
  EXPECT_TRUE(conn.error().Is(errc::timeout)) << conn.error().message();
}

}  // namespace
}  // namespace vex

// Interoperability with kcp-go (Debian's package, built into a small peer program): kcp-go
// dials our listener, and our session dials kcp-go's listener, both with FEC 150/3, no
// block cipher and the same session tuning, through a relay that drops a fixed
// pseudo-random 3 % of the datagrams. Every byte echoed back is checked, and our FEC
// decoder must have rebuilt shards from kcp-go's parity.
#include "kcp_support.hpp"

#include "common/async/timeout.hpp"
#include "support/run_task.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <string>

#include <sys/wait.h>

namespace vex::kcp::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPeer = VEX_KCP_PEER;

std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  std::minstd_rand rng(99);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

// A running peer process whose standard output is read line by line.
struct Peer {
  FILE* out = nullptr;
  explicit Peer(const std::string& args) {
    const std::string command = std::string(kPeer) + " " + args;
    out = ::popen(command.c_str(), "r");
  }
  std::string line() {
    char buf[256];
    if (out == nullptr || std::fgets(buf, sizeof buf, out) == nullptr) return {};
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  // The exit status, once the process has ended.
  int wait() {
    if (out == nullptr) return -1;
    const int status = ::pclose(out);
    out = nullptr;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~Peer() { wait(); }
};

class KcpGoInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(kPeer).empty()) GTEST_SKIP() << "no Go toolchain: kcp-go peer not built";
  }
};

TEST_F(KcpGoInterop, KcpGoDialsOurListenerAndGetsSixteenMebibytesBack) {
  auto listener = ServeConn(boundSocket(), 150, 3);
  ASSERT_TRUE(listener.ok());
  std::promise<UdpSessionPtr> served;
  auto serving = served.get_future();
  spawn([l = listener.value(), &served]() -> asio::awaitable<void> {
    auto session = co_await l->AcceptKCP();
    if (!session) {
      served.set_value(nullptr);
      co_return;
    }
    SetUdpSession(*session.value());
    served.set_value(session.value());
    co_await echo(session.value());
  });
  const udp::endpoint at(listener.value()->Addr().ip, listener.value()->Addr().port);
  auto relay = std::make_shared<LossyRelay>(3);
  relay->start(at);

  Peer peer("dial " + relay->front().address().to_string() + ":" +
            std::to_string(relay->front().port()) + " 16777216");
  const std::string result = peer.line();
  EXPECT_EQ(peer.wait(), 0);
  EXPECT_EQ(result.rfind("ok 16777216", 0), 0u) << result;
  auto session = serving.get();
  ASSERT_NE(session, nullptr);
  const auto stats = session->Stats();
  EXPECT_GT(relay->dropped(), 0u);
  EXPECT_GT(stats.fecParityShards, 0u);
  EXPECT_GT(stats.fecRecovered, 0u) << "our decoder rebuilt data from kcp-go's parity";
  // kcp-go rebuilt data from our parity as well.
  EXPECT_NE(result.find("recovered="), std::string::npos);
  EXPECT_EQ(result.find("recovered=0"), std::string::npos) << result;
  session->Close();
  listener.value()->Close();
  relay->stop();
}

TEST_F(KcpGoInterop, OurSessionDialsKcpGo) {
  constexpr std::size_t size = 8 << 20;
  Peer peer("echo 127.0.0.1:0 " + std::to_string(size));
  const std::string address = peer.line();
  const auto colon = address.rfind(':');
  ASSERT_NE(colon, std::string::npos) << address;
  const udp::endpoint at(asio::ip::make_address(address.substr(0, colon)),
                         static_cast<unsigned short>(std::stoi(address.substr(colon + 1))));
  auto relay = std::make_shared<LossyRelay>(3);
  relay->start(at);
  const auto front = relay->front();
  auto dialed = vex::test::runTask([&]() {
    return DialWithOptions(engine().executor(), front.address().to_string(),
                           std::to_string(front.port()), 150, 3);
  });
  ASSERT_TRUE(dialed.ok()) << dialed.error().message();
  auto session = dialed.value();
  SetUdpSession(*session);

  const auto data = pattern(size);
  auto writing = vex::test::startTask([&]() { return session->Write(asio::buffer(data)); });
  std::vector<std::uint8_t> back(data.size());
  session->SetReadDeadline(std::chrono::steady_clock::now() + 60s);
  auto got = vex::test::runTask([&]() { return ReadFull(*session, asio::buffer(back)); }, 90s);
  ASSERT_FALSE(got.err) << got.err.message() << " after " << got.n;
  EXPECT_FALSE(writing.get());
  EXPECT_TRUE(back == data) << "echoed bytes differ";
  const auto stats = session->Stats();
  EXPECT_GT(stats.fecParityShards, 0u);
  EXPECT_GT(stats.fecRecovered, 0u);
  session->Close();
  EXPECT_EQ(peer.wait(), 0);
  relay->stop();
}

}  // namespace
}  // namespace vex::kcp::test

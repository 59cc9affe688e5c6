// PROXY protocol headers through the whole tunnel: the target reads the header naming the
// outside party before the first relayed byte, in the version the Link asks for.
#include "integration/e2e/session.hpp"
#include "integration/e2e/targets.hpp"

#include "support/run_task.hpp"

#include <gtest/gtest.h>

#include <array>
#include <future>

namespace vex::e2e {
namespace {

using namespace std::chrono_literals;
using test::runTask;

constexpr std::string_view kPayload = "payload";

// Written out from the published protocol for TCP between two loopback addresses of one
// family: "127.0.0.1" (TCP4) or "::1" (TCP6).
std::string expectedHeader(const std::string& version, const std::string& loopback,
                           std::uint16_t source, std::uint16_t destination) {
  const bool v4 = loopback == "127.0.0.1";
  if (version == "V1") {
    return std::string("PROXY ") + (v4 ? "TCP4 " : "TCP6 ") + loopback + " " + loopback + " " +
           std::to_string(source) + " " + std::to_string(destination) + "\r\n";
  }
  if (version == "V2") {
    using namespace std::string_view_literals;
    const std::string_view address =
        v4 ? "\x7f\x00\x00\x01"sv
           : "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01"sv;
    std::string header("\r\n\r\n\0\r\nQUIT\n", 12);
    header += '\x21';                // version 2, command PROXY
    header += v4 ? '\x11' : '\x21';  // TCP over IPv4 or IPv6
    header += '\x00';
    header += static_cast<char>(2 * address.size() + 4);  // address bytes that follow
    header.append(address);                               // source
    header.append(address);                               // destination
    for (const std::uint16_t port : {source, destination}) {
      header += static_cast<char>(port >> 8);
      header += static_cast<char>(port & 0xff);
    }
    return header;
  }
  return "";  // any other value asks for no header
}

TEST(ProxyProtocolTest, TheTargetReadsTheHeaderBeforeTheData) {
  struct Case {
    std::string version;
    std::string loopback;
  };
  const Case cases[] = {
      {"V1", "127.0.0.1"}, {"V2", "127.0.0.1"}, {"v1", "127.0.0.1"}, {"V1", "::1"}, {"V2", "::1"}};
  for (const Case& c : cases) {
    auto arrived = std::make_shared<std::promise<Bytes>>();
    // Reads until the payload has come, then closes, which ends the relay.
    TcpTarget target(
        [arrived](StreamPtr stream) -> asio::awaitable<void> {
          Bytes received;
          std::array<std::uint8_t, 512> buffer{};
          while (!std::string(received.begin(), received.end()).ends_with(kPayload)) {
            auto read = co_await stream->Read(asio::buffer(buffer));
            received.insert(received.end(), buffer.begin(), buffer.begin() + read.n);
            if (read.err) break;
          }
          arrived->set_value(std::move(received));
          stream->Close();
        },
        c.loopback);
    if (!target.ok()) {
      std::printf("no %s loopback here; case skipped\n", c.loopback.c_str());
      continue;
    }
    testserver::ServerOptions options;
    options.publicPorts = {{.host = c.loopback, .target = target.address()}};
    options.proxyProtocol = c.version;
    Session session(std::move(options));
    ASSERT_TRUE(session.waitConnected()) << session.log().dump();

    const std::uint16_t outsidePort = runTask([&]() -> asio::awaitable<std::uint16_t> {
      auto outside = co_await dialOutside(session.publicAddress());
      if (!outside) co_return 0;
      co_await outside.value()->Write(asio::buffer(kPayload));
      const std::uint16_t port = outside.value()->LocalAddr().port;
      co_await readToEnd(*outside.value());
      co_return port;
    });
    auto future = arrived->get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready) << c.version << " " << c.loopback;
    const Bytes received = future.get();
    const auto targetPort = static_cast<std::uint16_t>(std::stoi(target.port()));
    EXPECT_EQ(
        std::string(received.begin(), received.end()),
        expectedHeader(c.version, c.loopback, outsidePort, targetPort) + std::string(kPayload))
        << c.version << " " << c.loopback << "\n"
        << session.log().dump();
  }
}

}  // namespace
}  // namespace vex::e2e

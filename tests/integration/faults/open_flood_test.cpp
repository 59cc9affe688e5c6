// A server that opens 10,000 streams in one burst, then names a target for each of them, most
// of which refuse: the client answers every open, ends every stream, still answers pings and
// relays a later stream, and once everything has settled holds no more descriptors than
// before and little more memory.
#include "integration/e2e/session.hpp"
#include "integration/e2e/targets.hpp"
#include "integration/faults/fault_support.hpp"
#include "integration/faults/raw_tunnel.hpp"
#include "support/refusing_port.hpp"

#include <gtest/gtest.h>

namespace vex::faults {
namespace {

asio::awaitable<void> greetAndClose(StreamPtr stream) {
  const std::string greeting = "hi";
  co_await stream->Write(asio::buffer(greeting));
  stream->Close();
}

Link tcpLink(std::string host) {
  Link link;
  link.ConnType = "tcp";
  link.Host = std::move(host);
  return link;
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps up to 256 MiB of freed memory in quarantine and pads every
// allocation, so its figures run three to five times higher.
constexpr std::size_t kResidentAllowance = std::size_t{1024} << 20;
#else
constexpr std::size_t kResidentAllowance = std::size_t{256} << 20;
#endif

std::string text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(OpenFloodTest, TenThousandOpensLeaveTheClientWorkingAndNothingBehind) {
  constexpr int kOpens = 10000;
  constexpr int kAnsweringEvery = 10;  // one target in ten exists
  raiseDescriptorLimit();

  auto raw = RawTunnel::Make();
  testserver::ServerOptions options;
  options.rawTunnel = raw->handler();
  e2e::TcpTarget answering(greetAndClose);
  e2e::TcpTarget echoing(e2e::echo);
  const test::RefusingPort refusingPort;
  const std::string refusing = refusingPort.address();
  // Every stream of the burst is to be served here, so the session admits them all (by
  // default it closes those beyond 4,096 waiting for their record).
  TRPClientOptions clientOptions = e2e::fastClientOptions();
  clientOptions.streams.maxPending = kOpens;
  e2e::Session session(options, std::string(e2e::kKey), clientOptions);
  ASSERT_TRUE(session.waitConnected()) << session.log().dump();
  ASSERT_TRUE(raw->waitAttached());
  ASSERT_TRUE(raw->pingPong("before"));
  const std::size_t descriptorsBefore = openDescriptors();
  const std::size_t residentBefore = residentBytes();

  Bytes opens;
  for (int id = 1; id <= kOpens; ++id) RawTunnel::frame(opens, mux::flagOpen, id);
  ASSERT_FALSE(raw->send(opens));
  ASSERT_TRUE(raw->waitFor([](const SeenState& s) { return s.openOks == kOpens; }, 30s))
      << session.log().dump();
  // Every stream is open and waits for its record: the most the client ever holds here.
  const std::size_t residentOpen = residentBytes();

  Bytes records;
  for (int id = 1; id <= kOpens; ++id) {
    const bool answers = id % kAnsweringEvery == 0;
    RawTunnel::linkRecord(records, id, tcpLink(answers ? answering.address() : refusing));
  }
  ASSERT_FALSE(raw->send(records));
  ASSERT_TRUE(raw->waitFor([](const SeenState& s) { return s.closes == kOpens; }, 30s))
      << session.log().dump();
  int greeted = 0;
  for (int id = kAnsweringEvery; id <= kOpens; id += kAnsweringEvery) {
    greeted += text(raw->stream(id).data) == "hi" ? 1 : 0;
  }
  EXPECT_EQ(greeted, kOpens / kAnsweringEvery);

  // The session goes on: a ping is answered and a later stream relays both ways.
  EXPECT_TRUE(raw->pingPong("after"));
  constexpr int kLater = kOpens + 1;
  Bytes later;
  RawTunnel::frame(later, mux::flagOpen, kLater);
  ASSERT_FALSE(raw->send(later));
  ASSERT_TRUE(raw->waitFor([](const SeenState& s) { return s.openOks == kOpens + 1; }));
  later.clear();
  RawTunnel::linkRecord(later, kLater, tcpLink(echoing.address()));
  const std::string hello = "hello through the tunnel";
  RawTunnel::data(later, kLater,
                  std::span(reinterpret_cast<const std::uint8_t*>(hello.data()), hello.size()));
  ASSERT_FALSE(raw->send(later));
  EXPECT_TRUE(raw->waitFor([&](const SeenState& s) {
    auto found = s.streams.find(kLater);
    return found != s.streams.end() && found->second.data.size() >= hello.size();
  })) << session.log().dump();
  EXPECT_EQ(text(raw->stream(kLater).data), hello);
  later.clear();
  RawTunnel::frame(later, mux::flagClose, kLater);
  ASSERT_FALSE(raw->send(later));
  EXPECT_TRUE(raw->waitFor([](const SeenState& s) { return s.closes == kOpens + 1; }));

  // Settled: every target connection is closed again.
  EXPECT_TRUE(eventually([&] { return openDescriptors() <= descriptorsBefore; }))
      << openDescriptors() << " descriptors open, " << descriptorsBefore << " before";
  EXPECT_EQ(openDescriptors(), descriptorsBefore);
  const std::size_t residentAfter = residentBytes();
  std::printf("resident: %zu before, %zu with %d streams open, %zu after\n", residentBefore,
              residentOpen, kOpens, residentAfter);
  // Generous: a stream waiting for its record costs about 12 KiB, and the pools keep some of
  // what the burst took; a stream that kept a buffer of a record's largest size (64 KiB)
  // would need 625 MiB more for the 10,000.
  EXPECT_LT(residentOpen, residentBefore + kResidentAllowance);
  EXPECT_LT(residentAfter, residentBefore + kResidentAllowance);
  EXPECT_TRUE(session.client().IsConnected());
  EXPECT_FALSE(raw->ended());
}

}  // namespace
}  // namespace vex::faults

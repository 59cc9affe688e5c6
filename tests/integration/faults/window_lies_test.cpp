// A server whose window reports claim more consumed bytes than the client has sent: the
// client ignores each such report (no count wraps, no byte leaves beyond the real window),
// and the stream goes on under honest reports with every byte intact.
#include "integration/e2e/session.hpp"
#include "integration/e2e/targets.hpp"
#include "integration/faults/fault_support.hpp"
#include "integration/faults/raw_tunnel.hpp"
#include "mux/window.hpp"
#include "unit/mux/raw_peer.hpp"

#include <gtest/gtest.h>

namespace vex::faults {
namespace {

using mux::initialWindow;

asio::awaitable<void> sendAndClose(StreamPtr stream, std::shared_ptr<const Bytes> content) {
  co_await stream->Write(asio::buffer(*content));
  stream->Close();
}

std::size_t dataSeen(const SeenState& state, std::int32_t id) {
  auto found = state.streams.find(id);
  return found == state.streams.end() ? 0 : found->second.data.size();
}

bool closedSeen(const SeenState& state, std::int32_t id) {
  auto found = state.streams.find(id);
  return found != state.streams.end() && found->second.closed;
}

TEST(WindowLiesTest, ReportsOfMoreThanWasSentAreIgnoredAndTheStreamGoesOn) {
  constexpr std::int32_t kId = 1;
  auto content = std::make_shared<const Bytes>(patternBytes(0, 1 << 20, 5));
  e2e::TcpTarget target([content](StreamPtr stream) { return sendAndClose(stream, content); });
  auto raw = RawTunnel::Make();
  testserver::ServerOptions options;
  options.rawTunnel = raw->handler();
  e2e::Session session(options);
  ASSERT_TRUE(session.waitConnected()) << session.log().dump();
  ASSERT_TRUE(raw->waitAttached());
  mux::test::PlainLogRecorder muxLog;

  Bytes open;
  RawTunnel::frame(open, mux::flagOpen, kId);
  ASSERT_FALSE(raw->send(open));
  ASSERT_TRUE(raw->waitFor([](const SeenState& s) { return s.openOks == 1; }));
  Link link;
  link.ConnType = "tcp";
  link.Host = target.address();
  Bytes record;
  RawTunnel::linkRecord(record, kId, link);
  ASSERT_FALSE(raw->send(record));
  // The target's bytes fill the initial window, and no more come without a report.
  ASSERT_TRUE(raw->waitFor([](const SeenState& s) { return dataSeen(s, kId) >= initialWindow; }))
      << session.log().dump();
  ASSERT_TRUE(raw->pingPong("full"));
  ASSERT_EQ(raw->stream(kId).data.size(), initialWindow);

  struct Lie {
    const char* name;
    std::uint64_t value;
  };
  const Lie lies[] = {
      {"one byte more than sent", mux::windowValue(initialWindow, initialWindow + 1)},
      {"a segment more, with a larger window",
       mux::windowValue(4 * initialWindow, initialWindow + mux::segmentLimit)},
      {"the largest values", mux::windowValue(mux::mask31, mux::mask31)},
      {"every bit set", ~std::uint64_t{0}},
  };
  for (const Lie& lie : lies) {
    Bytes report;
    RawTunnel::frame(report, mux::flagWindow, kId, lie.value);
    ASSERT_FALSE(raw->send(report)) << lie.name;
    // The reader handles frames in order: once the pong is back, so is the report.
    ASSERT_TRUE(raw->pingPong(lie.name)) << lie.name;
    const std::string ignored =
        "window read > send: max size: " + std::to_string((lie.value >> 32) & mux::mask31) +
        " read: " + std::to_string(lie.value & mux::mask31) + " send " +
        std::to_string(initialWindow);
    EXPECT_TRUE(muxLog.has(ignored)) << lie.name;
    EXPECT_EQ(raw->stream(kId).data.size(), initialWindow) << lie.name;
  }

  // Honest reports from now on: the rest arrives, never more at a time than the window.
  std::size_t reported = 0;
  std::size_t mostUnreported = 0;
  for (;;) {
    std::size_t seen = 0;
    bool closed = false;
    ASSERT_TRUE(raw->waitFor([&](const SeenState& s) {
      seen = dataSeen(s, kId);
      closed = closedSeen(s, kId);
      return closed || seen - reported >= initialWindow / 2;
    })) << "stuck at "
        << seen << " bytes";
    mostUnreported = std::max(mostUnreported, seen - reported);
    if (closed) break;
    Bytes report;
    RawTunnel::frame(report, mux::flagWindow, kId,
                     mux::windowValue(initialWindow, static_cast<std::uint32_t>(seen - reported)));
    reported = seen;
    ASSERT_FALSE(raw->send(report));
  }
  EXPECT_LE(mostUnreported, initialWindow);
  EXPECT_TRUE(raw->stream(kId).data == *content) << "the stream's bytes differ";
  EXPECT_TRUE(session.client().IsConnected());
}

}  // namespace
}  // namespace vex::faults

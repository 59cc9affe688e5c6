// A server that opens streams and never names their targets. The client holds at most its
// limit of them: those beyond it are closed at once (with one line saying so), the rest when
// their link deadline passes; memory stays bounded all along, a later stream works (and is
// the only one whose bytes are counted), and the descriptors are back where they were.
#include "integration/e2e/targets.hpp"
#include "integration/hostile_streams/hostile_tunnel.hpp"
#include "support/refusing_port.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace vex::hostile {
namespace {

using faults::eventually;
using faults::openDescriptors;
using faults::residentBytes;

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's quarantine and padding multiply every figure several times.
constexpr std::size_t kResidentAllowance = std::size_t{512} << 20;
#else
// 256 waiting streams hold a few MiB; the allowance covers the refused ones passing
// through the multiplexer and what its pools keep.
constexpr std::size_t kResidentAllowance = std::size_t{64} << 20;
#endif

TEST(LinkFloodTest, OpensBeyondTheLimitAreClosedAtOnceAndTheRestAtTheirDeadline) {
  constexpr std::int32_t kOpens = 2000;
  constexpr std::size_t kPending = 256;
  // The deadline is longer than the flood takes, even under the sanitizers: the refusals
  // come in one run.
  HostileTunnel tunnel({.maxPending = kPending, .linkWait = 2s});
  e2e::TcpTarget echoing(e2e::echo);
  ASSERT_TRUE(tunnel.session().waitConnected()) << tunnel.log().dump();
  ASSERT_TRUE(tunnel.raw().waitAttached());
  ASSERT_TRUE(tunnel.raw().pingPong("before"));
  const std::size_t descriptorsBefore = openDescriptors();
  const std::size_t residentBefore = residentBytes();

  ASSERT_TRUE(tunnel.open(1, kOpens));
  ASSERT_TRUE(
      tunnel.raw().waitFor([](const SeenState& s) { return s.closes >= kOpens - kPending; }, 30s))
      << tunnel.log().dump();
  const std::size_t residentFlooded = residentBytes();
  EXPECT_EQ(tunnel.log().count("warn",
                               "256 streams are waiting for their link or target, the "
                               "most allowed; new streams are closed"),
            1u)
      << tunnel.log().dump();

  // The admitted ones wait for their records until the deadline closes them.
  ASSERT_TRUE(tunnel.raw().waitFor([](const SeenState& s) { return s.closes == kOpens; }, 30s))
      << tunnel.log().dump();
  EXPECT_TRUE(tunnel.log().waitFor(
      "error", "get connection info from server error no link record within the time limit", 5s,
      kPending))
      << tunnel.log().dump();

  // The session goes on, and the run of refusals is counted once the next stream is taken.
  EXPECT_TRUE(tunnel.raw().pingPong("after"));
  const std::string later = "a later stream";
  EXPECT_TRUE(tunnel.echoes(kOpens + 1, echoing.address(), later)) << tunnel.log().dump();
  EXPECT_EQ(tunnel.log().count("warn", "closed 1744 streams that came while 256 were waiting"), 1u)
      << tunnel.log().dump();
  ASSERT_FALSE(tunnel.close(kOpens + 1));
  // Only the later stream moved bytes, and no stream is left counted as open.
  EXPECT_TRUE(eventually([&] {
    const TrafficTotals totals = tunnel.traffic().totals();
    return totals.openStreams == 0 && totals.bytesIn == later.size() &&
           totals.bytesOut == later.size();
  }));

  EXPECT_TRUE(eventually([&] { return openDescriptors() <= descriptorsBefore; }))
      << openDescriptors() << " descriptors open, " << descriptorsBefore << " before";
  const std::size_t residentAfter = residentBytes();
  std::printf("resident: %zu before, %zu flooded, %zu after\n", residentBefore, residentFlooded,
              residentAfter);
  EXPECT_LT(residentFlooded, residentBefore + kResidentAllowance);
  EXPECT_LT(residentAfter, residentBefore + kResidentAllowance);
  EXPECT_TRUE(tunnel.session().client().IsConnected());
}

// However much of its record a stream gets, the deadline covers the whole record.
TEST(LinkFloodTest, AStreamWithoutAWholeRecordIsClosedAtItsDeadline) {
  struct Case {
    const char* name;
    Bytes sent;  // the stream's content before the server falls silent
  };
  const Bytes record = [] {
    Bytes frames;
    RawTunnel::linkRecord(frames, 1, tcpLink("127.0.0.1:9"));
    return frames;
  }();
  // The record's content: behind the data frame's 7 bytes of flag, id and length.
  const Bytes content(record.begin() + 7, record.end());
  const std::vector<Case> cases = {
      {"nothing", {}},
      {"part of the length", Bytes(content.begin(), content.begin() + 2)},
      {"the length only", Bytes(content.begin(), content.begin() + 4)},
      {"all but the last byte", Bytes(content.begin(), content.end() - 1)},
  };
  HostileTunnel tunnel({.linkWait = 300ms});
  ASSERT_TRUE(tunnel.session().waitConnected()) << tunnel.log().dump();
  ASSERT_TRUE(tunnel.raw().waitAttached());
  const auto count = static_cast<std::int32_t>(cases.size());
  ASSERT_TRUE(tunnel.open(1, count));
  Bytes frames;
  for (std::int32_t id = 1; id <= count; ++id) {
    const Bytes& sent = cases[static_cast<std::size_t>(id - 1)].sent;
    if (!sent.empty()) RawTunnel::data(frames, id, sent);
  }
  ASSERT_FALSE(tunnel.raw().send(frames));
  ASSERT_TRUE(tunnel.raw().waitFor([&](const SeenState& s) { return s.closes == cases.size(); }))
      << tunnel.log().dump();
  for (std::int32_t id = 1; id <= count; ++id) {
    EXPECT_TRUE(tunnel.raw().stream(id).closed) << cases[static_cast<std::size_t>(id - 1)].name;
  }
  EXPECT_TRUE(
      tunnel.log().waitFor("error", "no link record within the time limit", 1s, cases.size()))
      << tunnel.log().dump();
  EXPECT_EQ(tunnel.log().count("warn", "connect to"), 0u) << tunnel.log().dump();
}

// A record trickled in a byte at a time, each byte well within the limit of the one before:
// the deadline is the whole record's, not each read's.
TEST(LinkFloodTest, ARecordTrickledInIsClosedAtTheDeadlineOfTheWhole) {
  constexpr std::int32_t kId = 1;
  HostileTunnel tunnel({.linkWait = 300ms});
  ASSERT_TRUE(tunnel.session().waitConnected()) << tunnel.log().dump();
  ASSERT_TRUE(tunnel.raw().waitAttached());
  ASSERT_TRUE(tunnel.open(kId, 1));
  const test::RefusingPort refusing;
  Bytes record;
  RawTunnel::linkRecord(record, kId, tcpLink(refusing.address()));
  const Bytes content(record.begin() + 7, record.end());
  for (std::size_t at = 0; at < content.size() && !tunnel.raw().stream(kId).closed; ++at) {
    Bytes piece;
    RawTunnel::data(piece, kId, std::span(content).subspan(at, 1));
    ASSERT_FALSE(tunnel.raw().send(piece));
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(tunnel.raw().waitFor([](const SeenState& s) { return s.closes == 1; }));
  EXPECT_EQ(tunnel.log().count("error", "no link record within the time limit"), 1u)
      << tunnel.log().dump();
  EXPECT_EQ(tunnel.log().count("warn", "connect to"), 0u) << tunnel.log().dump();
}

}  // namespace
}  // namespace vex::hostile

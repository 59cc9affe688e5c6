// Hostile servers against the real client process: each attack floods `vxc` over loopback
// with what a server can send, and the client must keep its memory under its session budget
// plus a small constant, end the stream or the session as its rules say with the line that
// names the rule, reconnect when the session ended, serve a later stream, hold no more
// descriptors than before, and leave its other profile's session alone. VEX_HOSTILE_FRAMES
// sets the size of the floods.
#include "integration/faults/fault_support.hpp"
#include "integration/hostile/vxc_under_attack.hpp"
#include "mux/window.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace vex::hostile {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's quarantine and redzones make every figure several times higher.
constexpr std::size_t kAllowance = std::size_t{1024} << 20;
#else
constexpr std::size_t kAllowance = std::size_t{32} << 20;
#endif

const std::string kBudgetLine =
    "mux: memory budget of " + std::to_string(kBudget) + " bytes exceeded";
const std::string kStreamOverrunLine =
    "mux: read session connection New msg err conn.receiveWindow: data beyond the advertised "
    "window";
const std::string kSessionOverrunLine =
    "mux: data beyond the advertised window on 3 streams, limit 3 reached, closing the session";

Bytes oneByteData(std::int32_t id) {
  const std::uint8_t byte = 'x';
  Bytes frame;
  RawTunnel::frame(frame, mux::flagData, id, std::span<const std::uint8_t>(&byte, 1));
  return frame;
}

Bytes emptyFrame(std::uint8_t flag, std::int32_t id) {
  Bytes frame;
  RawTunnel::frame(frame, flag, id, std::span<const std::uint8_t>());
  return frame;
}

// `times` copies of `frames`, sent in pieces of a few MiB.
void flood(VxcUnderAttack& vxc, const Bytes& frames, std::size_t times) {
  const std::size_t perPiece = std::max<std::size_t>(1, (4u << 20) / frames.size());
  for (std::size_t sent = 0; sent < times; sent += perPiece) {
    Bytes piece;
    RawTunnel::repeat(piece, frames, std::min(perPiece, times - sent));
    if (vxc.send(piece)) return;  // the client has closed the connection
  }
}

bool closedByClient(VxcUnderAttack& vxc, std::int32_t id) {
  return vxc.raw().waitFor([id](const SeenState& s) {
    auto found = s.streams.find(id);
    return found != s.streams.end() && found->second.closed;
  });
}

asio::awaitable<void> streamForever(StreamPtr stream) {
  const Bytes chunk(64 * 1024, 0x5A);
  while (!co_await stream->Write(asio::buffer(chunk))) {
  }
}

struct Attack {
  const char* name;
  std::function<void(VxcUnderAttack&)> run;
  // Lines the client's multiplexer must log, each with how often.
  std::vector<std::pair<std::string, std::size_t>> lines;
  bool sessionEnds;
};

// A target that accepts nothing and reads nothing: the kernel takes a few KiB, then the
// client's relay stalls and the stream's pieces stay queued.
struct SilentTarget {
  faults::Fd listener = faults::listenLoopback(4096);
  std::string address() const { return "127.0.0.1:" + std::to_string(faults::portOf(listener)); }
};

void beyondTheWindow(VxcUnderAttack& vxc) {
  SilentTarget target;
  for (std::int32_t id = 1; id <= 3; ++id) {
    ASSERT_TRUE(vxc.openTo(id, target.address()));
    // Well past any window the client gives a stream whose reader is stuck.
    flood(vxc, oneByteData(id), std::max<std::size_t>(floodFrames(), 8 * mux::initialWindow));
    // The third ends the session, and with it the connection.
    if (id < 3) {
      ASSERT_TRUE(closedByClient(vxc, id)) << "stream " << id;
    }
  }
  ASSERT_TRUE(vxc.waitLogged(kSessionOverrunLine));
}

void withinTheWindowOnManyStreams(VxcUnderAttack& vxc) {
  SilentTarget target;
  // Each stream queues up to its window in pieces of 1 byte, some 11 MiB of pieces and
  // their elements; sixteen of them would take twice the budget.
  for (std::int32_t id = 1; id <= 16; ++id) {
    if (!vxc.openTo(id, target.address())) break;  // the budget ended the session
    flood(vxc, oneByteData(id), mux::initialWindow);
  }
  // The line names what asked for the memory that passed the budget: a piece, or the window
  // report that a piece makes.
  ASSERT_TRUE(vxc.waitLogged(kBudgetLine)) << vxc.output();
}

void emptyDataFrames(VxcUnderAttack& vxc) {
  e2e::TcpTarget echo(e2e::echo);
  ASSERT_TRUE(vxc.openTo(1, echo.address()));
  flood(vxc, emptyFrame(mux::flagData, 1), floodFrames());
  const std::string hello = "after the empty frames";
  Bytes data;
  RawTunnel::data(data, 1,
                  std::span(reinterpret_cast<const std::uint8_t*>(hello.data()), hello.size()));
  ASSERT_FALSE(vxc.send(data));
  ASSERT_TRUE(vxc.raw().waitFor([&](const SeenState& s) {
    auto found = s.streams.find(1);
    return found != s.streams.end() && found->second.data.size() >= hello.size();
  }));
  const Bytes back = vxc.raw().stream(1).data;
  EXPECT_EQ(std::string(back.begin(), back.end()), hello);
  Bytes close;
  RawTunnel::frame(close, mux::flagClose, 1);
  ASSERT_FALSE(vxc.send(close));
}

void pingsWithoutReading(VxcUnderAttack& vxc) {
  vxc.raw().stopReading();
  // Pings that carry a few hundred bytes: the loopback's socket buffers take a few MiB of
  // pongs, and pongs of 7 bytes would all fit there at the quick size.
  const Bytes payload(256, 'p');
  Bytes ping;
  RawTunnel::frame(ping, mux::flagPing, mux::keepAliveId, std::span<const std::uint8_t>(payload));
  flood(vxc, ping, floodFrames());
  vxc.raw().resumeReading();
  // The client answers pings in order: the pong for this one comes after all the others.
  ASSERT_TRUE(vxc.raw().pingPong("after the flood", 30s));
}

void hugeWindowWithoutReading(VxcUnderAttack& vxc) {
  e2e::TcpTarget streamer(streamForever);
  // Each stream fills its first window and waits; the huge windows come once the server has
  // stopped reading. Six streams of up to 16 MiB each (the cap on the window) would queue
  // 96 MiB; the streams' own data waits once the write queue holds half the budget.
  constexpr std::int32_t kStreams = 6;
  for (std::int32_t id = 1; id <= kStreams; ++id) ASSERT_TRUE(vxc.openTo(id, streamer.address()));
  const std::size_t before = residentBytesOf(vxc.pid());
  vxc.raw().stopReading();
  Bytes reports;
  for (std::int32_t id = 1; id <= kStreams; ++id) {
    RawTunnel::frame(reports, mux::flagWindow, id, mux::windowValue(mux::mask31, 0));
  }
  ASSERT_FALSE(vxc.send(reports));
  // The streams fill the write queue up to its mark, then wait; a client without the mark
  // would go on to the budget within this time.
  EXPECT_TRUE(test::eventually([&] { return residentBytesOf(vxc.pid()) > before + (24u << 20); }));
  std::this_thread::sleep_for(1s);
  vxc.raw().resumeReading();
  ASSERT_TRUE(vxc.raw().pingPong("after the streams", 30s));
  Bytes closes;
  for (std::int32_t id = 1; id <= kStreams; ++id) RawTunnel::frame(closes, mux::flagClose, id);
  ASSERT_FALSE(vxc.send(closes));
}

// Names the attack in test listings instead of its bytes.
void PrintTo(const Attack& attack, std::ostream* out) {
  *out << attack.name;
}

class HostilePeerTest : public testing::TestWithParam<Attack> {};

TEST_P(HostilePeerTest, MemoryStaysUnderTheBudgetAndTheClientRecovers) {
  const Attack& attack = GetParam();
  VxcUnderAttack vxc(attack.name);
  ASSERT_TRUE(vxc.waitTunnel(1)) << vxc.output();
  ASSERT_TRUE(vxc.bystanderUndisturbed()) << vxc.output();
  const std::size_t descriptorsBefore = openDescriptorsOf(vxc.pid());
  const std::size_t residentBefore = residentBytesOf(vxc.pid());
  std::size_t residentPeak = 0;
  {
    ResidentPeak peak(vxc.pid());
    attack.run(vxc);
    residentPeak = std::max(peak.peak(), residentBefore);
  }
  std::printf("%s: %zu frames, vxc resident %.1f MiB before, %.1f MiB at most (+%.1f MiB)\n",
              attack.name, floodFrames(), residentBefore / 1048576.0, residentPeak / 1048576.0,
              (residentPeak - residentBefore) / 1048576.0);
  EXPECT_LT(residentPeak - residentBefore, kBudget + kAllowance);

  for (const auto& [line, times] : attack.lines) {
    EXPECT_TRUE(vxc.waitLogged(line)) << line << "\n" << vxc.output();
    EXPECT_EQ(vxc.logged(line), times) << line;
  }
  if (attack.sessionEnds) {
    ASSERT_TRUE(vxc.waitTunnel(2)) << "no reconnect\n" << vxc.output();
  } else {
    EXPECT_EQ(vxc.logged("closing the session"), 0u);
  }
  EXPECT_TRUE(vxc.laterStreamWorks(1000));
  EXPECT_TRUE(vxc.bystanderUndisturbed()) << "the other profile's session was disturbed";
  EXPECT_TRUE(test::eventually([&] { return openDescriptorsOf(vxc.pid()) <= descriptorsBefore; }))
      << openDescriptorsOf(vxc.pid()) << " descriptors open, " << descriptorsBefore << " before";
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, HostilePeerTest,
    testing::Values(Attack{"BeyondTheWindow",
                           beyondTheWindow,
                           {{kStreamOverrunLine, 3}, {kSessionOverrunLine, 1}},
                           true},
                    Attack{"WithinTheWindowOnManyStreams",
                           withinTheWindowOnManyStreams,
                           {{kBudgetLine, 1}},
                           true},
                    Attack{"EmptyDataFrames", emptyDataFrames, {}, false},
                    Attack{"PingsWithoutReading", pingsWithoutReading, {}, false},
                    Attack{"HugeWindowWithoutReading", hugeWindowWithoutReading, {}, false}),
    [](const testing::TestParamInfo<Attack>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vex::hostile

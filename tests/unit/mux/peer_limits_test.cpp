// What a peer can make a session hold, and the limits on it: received pieces count against
// the session's memory budget by the memory they occupy until they are read or dropped,
// empty pieces are never queued, data beyond the window given closes the stream (and the
// session when streams keep doing it), passing the budget closes the session, and the
// peer's window is cut to the cap.
#include "session_fixture.hpp"

namespace vex::mux::test {
namespace {

std::string pattern(std::size_t size) {
  std::string bytes(size, 0);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

class PeerLimitsTest : public SessionTest {
 protected:
  // `bytes` as the peer's pieces of at most `piece` bytes, each a write of its own, until
  // they are sent or the session has closed the connection.
  void sendPieces(std::int32_t id, std::size_t bytes, std::size_t piece = segmentLimit) {
    for (std::size_t sent = 0; sent < bytes; sent += piece) {
      const std::string content = pattern(std::min(piece, bytes - sent));
      const std::span data(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
      if (peer->TrySend(flagData, id, data)) return;
    }
  }

  // Pings the session and reads every frame up to the pong: the session's reader has then
  // handled everything the peer sent before the ping (frames that it queued may still
  // follow the pong, which overtakes them). Gives the frames seen before the pong.
  std::vector<SeenFrame> sync(const std::string& payload = "sync") {
    peer->SendData(flagPing, keepAliveId, payload);
    std::vector<SeenFrame> frames;
    for (;;) {
      SeenFrame frame = peer->NextAny();
      if (frame.err || (frame.flag == flagPong && frame.content == payload)) return frames;
      frames.push_back(std::move(frame));
    }
  }

  // Whether the session closes `id`: among `seen` already, or in the frames that follow;
  // false when the connection ends first.
  bool closeArrives(std::int32_t id, const std::vector<SeenFrame>& seen = {}) {
    for (const SeenFrame& frame : seen) {
      if (frame.flag == flagClose && frame.id == id) return true;
    }
    for (;;) {
      const SeenFrame frame = peer->Next();
      if (frame.err) return false;
      if (frame.flag == flagClose && frame.id == id) return true;
    }
  }

  // The peer opens `id` and the application accepts it; window reports still on their way
  // are passed over.
  std::shared_ptr<conn> acceptAmidReports(std::int32_t id) {
    peer->Send(flagOpen, id);
    auto accepted = vex::test::runTask([this]() { return mux->Accept(); });
    if (!accepted.ok()) return nullptr;
    for (;;) {
      const SeenFrame frame = peer->Next();
      if (frame.err) return nullptr;
      if (frame.flag == flagOpenOk && frame.id == id) return accepted.value();
      EXPECT_EQ(frame.flag, flagWindow);
    }
  }

  // The window that the session's first report gives the peer for `id`.
  std::uint32_t firstWindow(std::int32_t id) {
    peer->SendData(flagData, id, "x");
    for (;;) {
      const SeenFrame frame = peer->Next();
      if (frame.err) return 0;
      if (frame.flag == flagWindow && frame.id == id) {
        return static_cast<std::uint32_t>(frame.window >> 32) & mask31;
      }
    }
  }
};

enum class Ending { readToTheEnd, closedMidPiece, streamClosed, sessionClosed };

struct HeldCase {
  const char* name;
  std::size_t pieceSize;
  std::size_t pieces;
  Ending ending;
};

class HeldPieces : public PeerLimitsTest, public ::testing::WithParamInterface<HeldCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldPieces,
    ::testing::Values(HeldCase{"OneByteReadToTheEnd", 1, 200, Ending::readToTheEnd},
                      HeldCase{"FullClosedMidPiece", segmentLimit, 3, Ending::closedMidPiece},
                      HeldCase{"HalfLeftWhenTheStreamCloses", segmentLimit / 2, 40,
                               Ending::streamClosed},
                      HeldCase{"OverHalfLeftWhenTheSessionCloses", segmentLimit / 2 + 1, 40,
                               Ending::sessionClosed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(HeldPieces, CountByTheirMemoryUntilReadOrDropped) {
  const HeldCase& c = GetParam();
  start();
  auto stream = acceptFromPeer(1);
  ASSERT_TRUE(stream);
  sendPieces(1, c.pieceSize * c.pieces, c.pieceSize);
  ASSERT_TRUE(
      eventually([&] { return stream->Receiving().QueuedBytes() == c.pieceSize * c.pieces; }));
  sync();  // the reports and the pong are written
  const std::size_t bytes = c.pieceSize * c.pieces;
  // By memory, not by bytes: each piece takes at least its bytes, and small ones are not
  // charged (or kept in) a whole pooled buffer. The frames just written stay counted until
  // the writer sees their write end, which may come after the peer has read them: what the
  // pieces alone hold is the count once that has gone.
  const std::size_t most = 2 * bytes + c.pieces * 128;
  std::size_t held = 0;
  const bool within = eventually([&] { return (held = mux->Budget().Used()) <= most; });
  EXPECT_TRUE(within) << held << " bytes for " << c.pieces << " pieces";
  EXPECT_GE(held, bytes);

  switch (c.ending) {
    case Ending::readToTheEnd: {
      std::string buffer(c.pieceSize, 0);
      for (std::size_t i = 0; i < c.pieces; ++i) {
        auto result = vex::test::runTask([&]() { return stream->Read(asio::buffer(buffer)); });
        ASSERT_EQ(result.n, c.pieceSize);
      }
      break;
    }
    case Ending::closedMidPiece: {
      std::string buffer(100, 0);
      auto result = vex::test::runTask([&]() { return stream->Read(asio::buffer(buffer)); });
      ASSERT_EQ(result.n, 100u);
      stream->Close();
      break;
    }
    case Ending::streamClosed:
      stream->Close();
      break;
    case Ending::sessionClosed:
      mux->Close();
      break;
  }
  stream.reset();
  EXPECT_TRUE(eventually([&] { return mux->Budget().Used() == 0; })) << mux->Budget().Used();
}

TEST_F(PeerLimitsTest, EmptyPiecesAreConsumedAndNeverQueued) {
  start();
  auto stream = acceptFromPeer(1);
  ASSERT_TRUE(stream);
  for (int i = 0; i < 1000; ++i) {
    peer->SendData(flagDataPart, 1, "");
    peer->SendData(flagData, 1, "");
  }
  peer->SendData(flagData, 1, "abc");
  std::string buffer(100, 0);
  auto result = vex::test::runTask([&]() { return stream->Read(asio::buffer(buffer)); });
  EXPECT_EQ(buffer.substr(0, result.n), "abc");
  EXPECT_EQ(stream->Receiving().QueuedBytes(), 0u);
  // The session's own frames (a ping, reports) and the one piece, never 2000 elements.
  EXPECT_LT(mux->Budget().Peak(), 4 * 4096u);
}

struct WindowCase {
  const char* name;
  std::size_t beyond;  // bytes past the window the peer was given
  bool closes;
};

class WindowEdge : public PeerLimitsTest, public ::testing::WithParamInterface<WindowCase> {};

INSTANTIATE_TEST_SUITE_P(Cases, WindowEdge,
                         ::testing::Values(WindowCase{"ExactlyTheWindow", 0, false},
                                           WindowCase{"OneByteMore", 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(WindowEdge, DataBeyondTheWindowGivenClosesTheStream) {
  start();
  auto stream = acceptFromPeer(1);
  ASSERT_TRUE(stream);
  const std::uint32_t window = firstWindow(1);  // its first byte is queued already
  ASSERT_GT(window, 0u);
  sendPieces(1, window - 1 + GetParam().beyond);
  const auto seen = sync();
  EXPECT_EQ(stream->isClose.load(), GetParam().closes);
  if (GetParam().closes) {
    EXPECT_TRUE(closeArrives(1, seen));
  }
  EXPECT_EQ(log.has("mux: read session connection New msg err conn.receiveWindow: data beyond "
                    "the advertised window"),
            GetParam().closes);
  EXPECT_FALSE(mux->IsClose());
}

TEST_F(PeerLimitsTest, StreamsThatKeepSendingBeyondTheWindowCloseTheSession) {
  MuxOptions options = quietOptions();
  options.windowOverrunStreams = 2;
  start(options);
  for (std::int32_t id = 1; id <= 2; ++id) {
    auto stream = acceptAmidReports(id);
    ASSERT_TRUE(stream);
    // Far past any window that a stream with an idle reader is given.
    sendPieces(id, 4 * initialWindow);
    if (id == 1) {
      EXPECT_TRUE(closeArrives(1));
      EXPECT_FALSE(mux->IsClose());
    }
  }
  EXPECT_TRUE(eventually([&] { return mux->IsClose(); }));
  EXPECT_TRUE(log.has(
      "mux: data beyond the advertised window on 2 streams, limit 2 reached, closing the session"));
}

TEST_F(PeerLimitsTest, PassingTheMemoryBudgetClosesTheSession) {
  MuxOptions options = quietOptions();
  options.memoryBudget = 256 * 1024;
  start(options);
  std::vector<std::shared_ptr<conn>> streams;
  // Each stream holds some 100 KiB within its window: the third passes the budget.
  for (std::int32_t id = 1; id <= 3; ++id) {
    streams.push_back(acceptAmidReports(id));
    ASSERT_TRUE(streams.back());
    sendPieces(id, 25 * segmentLimit);
    if (id < 3) {
      sync();
      ASSERT_FALSE(mux->IsClose()) << "after stream " << id;
    }
  }
  EXPECT_TRUE(eventually([&] { return mux->IsClose(); }));
  const auto lines = log.lines();
  const auto budgetLines = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("mux: memory budget of 262144 bytes exceeded by ", 0) == 0 &&
           line.ends_with(", closing the session");
  });
  EXPECT_EQ(budgetLines, 1);
  streams.clear();
  EXPECT_TRUE(eventually([&] { return mux->Budget().Used() == 0; })) << mux->Budget().Used();
}

TEST_F(PeerLimitsTest, ThePeersWindowIsCutToTheCap) {
  constexpr std::uint32_t kCap = 200000;
  MuxOptions options = quietOptions();
  options.sendWindowCap = kCap;
  start(options);
  auto stream = acceptFromPeer(1);
  ASSERT_TRUE(stream);
  peer->Send(flagWindow, 1, windowValue(mask31, 0));
  sync();  // the report is taken before the write begins
  const std::string bytes = pattern(3 * kCap);
  auto writing = vex::test::startTask([&]() { return stream->Write(asio::buffer(bytes)); });
  std::size_t received = 0;
  while (received < kCap) {
    const SeenFrame frame = peer->Next();
    ASSERT_TRUE(frame.flag == flagData || frame.flag == flagDataPart) << int{frame.flag};
    received += frame.content.size();
  }
  EXPECT_EQ(received, kCap);
  std::this_thread::sleep_for(20ms);
  for (const SeenFrame& frame : sync()) EXPECT_NE(frame.flag, flagDataPart);
  EXPECT_EQ(writing.wait_for(0s), std::future_status::timeout);

  // Reports of what was consumed let the rest through, never more than the cap at a time.
  while (received < bytes.size()) {
    peer->Send(flagWindow, 1, windowValue(mask31, kCap));
    std::size_t more = 0;
    while (more < kCap && received + more < bytes.size()) more += peer->Next().content.size();
    EXPECT_EQ(more, std::min<std::size_t>(kCap, bytes.size() - received));
    received += more;
  }
  EXPECT_FALSE(writing.get());
}

}  // namespace
}  // namespace vex::mux::test

// The session: threshold rule, keep-alive, the open handshake from both sides, stream ids,
// and what bad input from the peer does.
#include "conn/accept_loop.hpp"
#include "session_fixture.hpp"

namespace vex::mux::test {
namespace {

// Each test starts a session on one end of an in-memory pipe and plays the other end by hand,
// sending frames and checking what the session writes, returns or logs. Calls that need the peer's
// answer run as tasks, which leaves the test thread free to give it. The session pings by itself
// from the start, so tests after other frames either use Next(), which skips keep-alive frames, or
// loop over NextAny() and pass over the pings. The test of stream ids needs no session and works
// on a counter and a table alone.
struct ThresholdCase {
  const char* type;
  int given;
  std::uint32_t chosen;
};

class ThresholdRule : public SessionTest, public ::testing::WithParamInterface<ThresholdCase> {};

// Zero and -1 both count as not given and leave the choice to the type, 20 for kcp and 60 for tcp.
// A given 60 stays 60 even for kcp.
INSTANTIATE_TEST_SUITE_P(Cases, ThresholdRule,
                         ::testing::Values(ThresholdCase{"kcp", 0, 20}, ThresholdCase{"tcp", 0, 60},
                                           ThresholdCase{"tcp", -1, 60},
                                           ThresholdCase{"kcp", 60, 60},
                                           ThresholdCase{"tcp", 60, 60}));

TEST_P(ThresholdRule, ChoosesByConnectionTypeOnlyWhenNotGiven) {
  start(quietOptions(), GetParam().type, GetParam().given);
  EXPECT_EQ(mux->PingCheckThreshold(), GetParam().chosen);
}

TEST_F(SessionTest, PingsAtOnceThenEveryInterval) {
  MuxOptions options;
  options.pingInterval = 20ms;
  start(options);
  WallClock::time_point previous{};
  for (int i = 0; i < 3; ++i) {
    const SeenFrame ping = peer->NextAny();
    ASSERT_EQ(ping.flag, flagPing);
    EXPECT_EQ(ping.id, keepAliveId);
    auto when = ParsePingTime(ping.content);
    ASSERT_TRUE(when) << ping.content;
    // The times must grow strictly, so a ping that repeated an earlier payload would fail here.
    // The first is compared with the clock's epoch and passes.
    EXPECT_GT(*when, previous);
    previous = *when;
  }
}

TEST_F(SessionTest, TheFirstPingLeavesWithoutWaitingForTheInterval) {
  start();  // an interval of an hour
  const SeenFrame ping = peer->NextAny();
  EXPECT_EQ(ping.flag, flagPing);
}

TEST_F(SessionTest, AnswersAPingWithAPongCarryingTheSamePayload) {
  start();
  peer->SendData(flagPing, keepAliveId, "2024-01-02T03:04:05.5Z");
  for (;;) {
    const SeenFrame frame = peer->NextAny();
    // The session's own first ping can come before the pong, so pings are skipped here and not
    // expected at a fixed place.
    if (frame.flag == flagPing) continue;
    EXPECT_EQ(frame.flag, flagPong);
    EXPECT_EQ(frame.id, keepAliveId);
    EXPECT_EQ(frame.content, "2024-01-02T03:04:05.5Z");
    break;
  }
}

TEST_F(SessionTest, PongsMeasureTheRoundTripAndResetTheCount) {
  start();
  const SeenFrame ping = peer->NextAny();
  ASSERT_EQ(ping.flag, flagPing);
  std::this_thread::sleep_for(5ms);  // a round trip long enough to be measured
  // The payload goes back unchanged, because the session measures the round trip from the time
  // written in it.
  peer->SendData(flagPong, keepAliveId, ping.content);
  EXPECT_TRUE(eventually([&] { return mux->Latency() > 0; }));
  peer->SendData(flagPong, keepAliveId, "not a time");  // gives no sample
  peer->Send(flagOpen, 1);
  // The open was sent after the unreadable pong, so a stream accepted here shows that the pong did
  // not end the session.
  EXPECT_TRUE(vex::test::runTask([this]() { return mux->Accept(); }).ok());
}

TEST_F(SessionTest, ASilentPeerClosesTheSessionAfterThresholdPlusTwoTicks) {
  MuxOptions options;
  options.pingInterval = 10ms;
  start(options, "tcp", 3);
  int pings = 0;
  for (;;) {
    const SeenFrame frame = peer->NextAny();
    if (frame.err) break;  // the session closed the connection
    if (frame.flag == flagPing) ++pings;
  }
  EXPECT_TRUE(mux->IsClose());
  // One at once, then one per tick until the count passes the threshold.
  EXPECT_EQ(pings, 3 + 2);
  // With a threshold of 3 a count of 3 is still allowed; 4 is the first count above it and ends
  // the session.
  EXPECT_TRUE(log.has("mux: ping time out, checktime 4 threshold 3"));
  EXPECT_TRUE(log.has("close mux"));
}

TEST_F(SessionTest, OpenOkLeavesOnlyAfterAcceptReturnedTheStream) {
  start();
  peer->Send(flagOpen, 5);
  peer->Send(flagPing, keepAliveId, std::span<const std::uint8_t>());
  // The pong shows that the session has read the open; no answer to it may have left.
  for (SeenFrame frame = peer->NextAny(); frame.flag != flagPong; frame = peer->NextAny()) {
    ASSERT_EQ(frame.flag, flagPing);
  }
  // Gives an answer sent too early the time to reach the pipe, where the next check would find it.
  std::this_thread::sleep_for(20ms);
  // The flag is the first byte of a packed frame, so the front of a write tells which frame it
  // begins with.
  for (const auto& write : muxEnd->writes()) ASSERT_NE(write.front(), flagOpenOk);

  auto accepted = vex::test::runTask([this]() { return mux->Accept(); });
  ASSERT_TRUE(accepted.ok());
  EXPECT_EQ(accepted.value()->Id(), 5);
  const SeenFrame ok = peer->Next();
  EXPECT_EQ(ok.flag, flagOpenOk);
  EXPECT_EQ(ok.id, 5);
}

TEST_F(SessionTest, NewConnWaitsForTheAnswer) {
  start();
  // NewConn() returns only after the peer's answer, so it has to run beside this thread, which
  // reads the open and replies.
  auto opened = vex::test::startTask([this]() { return mux->NewConn(); });
  const SeenFrame open = peer->Next();
  ASSERT_EQ(open.flag, flagOpen);
  EXPECT_EQ(open.id, 1);
  peer->Send(flagOpenOk, open.id);
  auto stream = opened.get();
  ASSERT_TRUE(stream.ok());
  EXPECT_EQ(stream.value()->Id(), 1);

  auto refused = vex::test::startTask([this]() { return mux->NewConn(); });
  const SeenFrame second = peer->Next();
  EXPECT_EQ(second.id, 2);
  peer->Send(flagOpenFail, second.id);
  EXPECT_EQ(refused.get().error().message(),
            "create connection fail，the server refused the connection");
}

TEST_F(SessionTest, AnUnansweredOpenFailsAfterTheOpenLimit) {
  MuxOptions options = quietOptions();
  options.openTimeout = 30ms;
  start(options);
  auto result = vex::test::runTask([this]() { return mux->NewConn(); });
  // A timeout gives the same text as a refusal, so callers cannot tell the two apart by the
  // message. The count of zero below shows that the failed open left no stream behind.
  EXPECT_EQ(result.error().message(), "create connection fail，the server refused the connection");
  EXPECT_EQ(mux->StreamCount(), 0u);
}

TEST(StreamIds, StartOverAtOneNearTheLargestValue) {
  connMap table;
  std::atomic<std::int32_t> counter{0};
  EXPECT_EQ(getId(counter, table), 1);
  EXPECT_EQ(getId(counter, table), 2);
  counter.store(2147483647 - 10000);
  // The counter stands at 2147473647, so the next id is 2147473648 and is still given out. The
  // call after that starts over at 1 and does not go on to 2147473649.
  EXPECT_EQ(getId(counter, table), 2147483647 - 9999);
  EXPECT_EQ(getId(counter, table), 1);
}

TEST_F(SessionTest, AnOverlongLengthClosesTheSession) {
  start();
  // One byte of flag, four of id and two of length, low byte first: 0xF6, 0x0F is 0x0FF6. No
  // content follows, so the session must refuse on the length alone, without waiting for the bytes
  // it announces.
  peer->SendBytes({flagData, 1, 0, 0, 0, 0xF6, 0x0F});  // length 4086
  EXPECT_TRUE(eventually([&] { return mux->IsClose(); }));
  EXPECT_TRUE(log.has(
      "mux: read session unpack from connection err mux:packer: unpack err, content length too "
      "large"));
}

// Frames that the session must drop: it goes on and still answers a ping.
TEST_F(SessionTest, IgnoresUnknownFlagsAndStreams) {
  start();
  peer->SendData(flagData, 99, "lost");
  peer->Send(flagWindow, 99, std::uint64_t{1});
  peer->Send(flagClose, 99);
  peer->Send(flagOpenOk, 99);
  // A frame with an unknown flag is taken to end after its id. If the session read a length here
  // too, it would take bytes from the ping that follows and the pong would not come.
  peer->SendBytes({42, 1, 0, 0, 0});
  peer->SendData(flagPing, keepAliveId, "still there");
  for (SeenFrame frame = peer->NextAny(); frame.flag != flagPong; frame = peer->NextAny()) {
    ASSERT_FALSE(frame.err);
  }
  EXPECT_FALSE(mux->IsClose());
}

TEST_F(SessionTest, AFloodOfOpensHandsEveryStreamOut) {
  start();
  constexpr int count = 300;
  // All the opens are sent before the first accept, so the streams have to wait inside the session
  // and come out in order of arrival.
  for (int id = 1; id <= count; ++id) peer->Send(flagOpen, id);
  for (int id = 1; id <= count; ++id) {
    auto accepted = vex::test::runTask([this]() { return mux->Accept(); });
    ASSERT_TRUE(accepted.ok());
    EXPECT_EQ(accepted.value()->Id(), id);
  }
  EXPECT_EQ(mux->StreamCount(), static_cast<std::size_t>(count));
}

TEST_F(SessionTest, AsAListenerItFeedsTheAcceptLoopUntilClosed) {
  start();
  std::atomic<int> served{0};
  auto loop = vex::test::startTask([&]() {
    return vex::Accept(AsListener(mux), [&](StreamPtr stream) -> asio::awaitable<void> {
      served.fetch_add(stream ? 1 : 0);
      co_return;
    });
  });
  peer->Send(flagOpen, 3);
  EXPECT_TRUE(eventually([&] { return served.load() == 1; }));
  mux->Close();
  // Nothing but the closed session tells the loop to stop, so it must return by itself.
  EXPECT_EQ(loop.wait_for(10s), std::future_status::ready);
}

TEST_F(SessionTest, CloseEndsAcceptAndFailsLaterCalls) {
  start();
  // Both on one context, the accept first: it is waiting by the time the open goes out.
  const auto executor = engine().executor();
  auto waiting = vex::test::startTaskOn(executor, [this]() { return mux->Accept(); });
  auto opening = vex::test::startTaskOn(executor, [this]() { return mux->NewConn(); });
  // Taking the open off the pipe makes sure that the close meets both calls while they wait. Calls
  // begun after the close fail with other texts, as checked below.
  ASSERT_EQ(peer->Next().flag, flagOpen);
  EXPECT_FALSE(mux->Close());
  EXPECT_EQ(waiting.get().error().message(), "accpet error,the conn has closed");
  EXPECT_EQ(opening.get().error().message(),
            "create connection fail，the server refused the connection");
  EXPECT_EQ(mux->Close().message(), "the mux has closed");
  EXPECT_EQ(vex::test::runTask([this]() { return mux->Accept(); }).error().message(),
            "accpet error,the mux has closed");
  EXPECT_EQ(vex::test::runTask([this]() { return mux->NewConn(); }).error().message(),
            "the mux has closed");
  EXPECT_TRUE(log.has("close mux"));
}

}  // namespace
}  // namespace vex::mux::test

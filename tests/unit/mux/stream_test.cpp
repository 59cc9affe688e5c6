// Streams and their windows, against a peer driven frame by frame: how writes are cut, how
// the send window holds a writer back, what the receive window reports, and how reads,
// deadlines and closes behave.
#include "mux/stream_errors.hpp"
#include "session_fixture.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <future>
#include <numeric>

namespace vex::mux::test {
namespace {

// The tests work on one stream with id 1, which StreamTest opens from the peer and accepts before
// each test body. Calls expected to finish go through write() and read(), which run the stream's
// coroutine to its end. Calls expected to wait are started as tasks, so that the test thread can
// send the frame, let the deadline pass or close the session to end the wait. Long payloads change
// from byte to byte, so that pieces lost or out of order show when the collected bytes are
// compared with those sent.
std::string pattern(std::size_t size, char seed = 0) {
  std::string bytes(size, 0);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7);
  return bytes;
}

// The task may hold references to the arguments because runTask() returns only when it has
// finished.
Error write(conn& stream, const std::string& bytes) {
  return vex::test::runTask([&]() { return stream.Write(asio::buffer(bytes)); });
}

// Appends just the bytes the read gave, so that several calls with one string collect the stream
// in order. After a failed read the string grows only by the count in the result.
IoResult read(conn& stream, std::size_t size, std::string& into) {
  std::string buffer(size, 0);
  auto result = vex::test::runTask([&]() { return stream.Read(asio::buffer(buffer)); });
  into.append(buffer.data(), result.n);
  return result;
}

class StreamTest : public SessionTest {
 protected:
  void SetUp() override {
    start();
    stream = acceptFromPeer(1);
    // A fatal failure in SetUp() keeps the test body from running, so the tests can use the stream
    // without checking it for null.
    ASSERT_TRUE(stream);
  }
  std::shared_ptr<conn> stream;
};

// The pieces are the flag and content size of each frame expected for one write, in the order of
// sending.
struct CutCase {
  std::size_t size;
  std::vector<std::pair<std::uint8_t, std::size_t>> pieces;
};

class WriteCutting : public StreamTest, public ::testing::WithParamInterface<CutCase> {};

// 10000 bytes give 4085 + 4085 + 1830. The last piece carries flagData and those before it
// flagDataPart, which is how the reader knows where a write ends. 8170 is exactly two full pieces,
// so there the second full one carries flagData.
INSTANTIATE_TEST_SUITE_P(
    Sizes, WriteCutting,
    ::testing::Values(CutCase{10000,
                              {{flagDataPart, 4085}, {flagDataPart, 4085}, {flagData, 1830}}},
                      CutCase{4085, {{flagData, 4085}}}, CutCase{1, {{flagData, 1}}},
                      CutCase{8170, {{flagDataPart, 4085}, {flagData, 4085}}}));

TEST_P(WriteCutting, CutsAWriteIntoPiecesOfAtMostTheSegmentLimit) {
  const std::string bytes = pattern(GetParam().size);
  // The write must finish before the peer has read a frame, so the sizes in the cases have to fit
  // in the initial send window.
  ASSERT_FALSE(write(*stream, bytes));
  std::string received;
  for (const auto& [flag, size] : GetParam().pieces) {
    const SeenFrame frame = peer->Next();
    EXPECT_EQ(frame.flag, flag);
    EXPECT_EQ(frame.id, 1);
    EXPECT_EQ(frame.content.size(), size);
    received += frame.content;
  }
  EXPECT_EQ(received, bytes);
}

TEST_F(StreamTest, AWriterSendsExactlyTheWindowThenWaitsForAReport) {
  const std::string bytes = pattern(200000);
  auto writing = vex::test::startTask([&]() { return stream->Write(asio::buffer(bytes)); });
  std::size_t sent = 0;
  std::string received;
  // Collects content until the window is used up. A last piece not cut to the room left would
  // carry the sum past the window and fail the comparison after the loop.
  while (sent < initialWindow) {
    const SeenFrame frame = peer->Next();
    ASSERT_TRUE(frame.flag == flagData || frame.flag == flagDataPart);
    sent += frame.content.size();
    received += frame.content;
  }
  EXPECT_EQ(sent, initialWindow);
  std::this_thread::sleep_for(20ms);
  // The write is still running, as it has bytes left and no room for them.
  EXPECT_EQ(writing.wait_for(0s), std::future_status::timeout);

  // Reports the whole first window as read. It is the only report the peer sends, so what is left
  // of the 200000 bytes must fit in one more window, or the loop below would not end.
  peer->Send(flagWindow, 1, windowValue(initialWindow, initialWindow));
  while (received.size() < bytes.size()) received += peer->Next().content;
  EXPECT_FALSE(writing.get());
  EXPECT_EQ(received, bytes);
}

TEST_F(StreamTest, AWindowReportOfMoreThanWasSentIsIgnored) {
  peer->Send(flagWindow, 1, windowValue(500000, 1000));
  // The session's reader handles the report on its own task; the write follows once it has,
  // so that the report meets a stream that has sent nothing.
  const auto until = std::chrono::steady_clock::now() + 5s;
  // The wait is limited to five seconds, so that a missing log line fails the check below and does
  // not hang the test.
  while (!log.has("window read > send: max size: 500000 read: 1000 send 0") &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(log.has("window read > send: max size: 500000 read: 1000 send 0"));
  const std::string bytes = pattern(10);
  ASSERT_FALSE(write(*stream, bytes));
  EXPECT_EQ(peer->Next().content, bytes);
}

TEST_F(StreamTest, TheFirstReportOfAnIdleSessionCarriesTheBoostedWindow) {
  peer->SendData(flagData, 1, "x");
  const SeenFrame report = peer->Next();
  ASSERT_EQ(report.flag, flagWindow);
  EXPECT_EQ(report.id, 1);
  // The second part is the amount read. It is 0 although a byte has arrived, because the
  // application has not read from the stream yet.
  EXPECT_EQ(report.window, windowValue(191484, 0));
}

TEST_F(StreamTest, ASmallReaderGetsFullReadsThatNeverJoinTwoWrites) {
  const std::string first = pattern(10000, 1);
  peer->SendData(flagDataPart, 1, first.substr(0, 4085));
  peer->SendData(flagDataPart, 1, first.substr(4085, 4085));
  peer->SendData(flagData, 1, first.substr(8170));
  peer->SendData(flagData, 1, "tail");
  std::string received;
  // Reads of 100 do not line up with the pieces: after 40 reads 85 bytes of the first piece are
  // left, so the 41st takes those and 15 from the second. The hundredth read ends exactly at the
  // end of the write.
  for (int i = 0; i < 100; ++i) {
    auto result = read(*stream, 100, received);
    ASSERT_FALSE(result.err);
    ASSERT_EQ(result.n, 100u) << "read " << i;
  }
  EXPECT_EQ(received, first);
  received.clear();
  EXPECT_EQ(read(*stream, 100, received).n, 4u);
  EXPECT_EQ(received, "tail");
}

TEST_F(StreamTest, ALargeReaderStopsAtTheEndOfAWrite) {
  peer->SendData(flagDataPart, 1, "ab");
  peer->SendData(flagData, 1, "cd");
  peer->SendData(flagData, 1, "ef");
  std::string received;
  // "ab" is marked as a part, so the read goes on through "cd" and gives 4 bytes. "cd" ends the
  // write, so "ef" is left for the next read although the buffer has room.
  EXPECT_EQ(read(*stream, 1000, received).n, 4u);
  EXPECT_EQ(read(*stream, 1000, received).n, 2u);
  EXPECT_EQ(received, "abcdef");
}

TEST_F(StreamTest, AReadWaitsForTheRestOfAWrite) {
  peer->SendData(flagDataPart, 1, "ab");
  auto reading = vex::test::startTask([&]() -> asio::awaitable<std::string> {
    std::string buffer(100, 0);
    auto result = co_await stream->Read(asio::buffer(buffer));
    co_return buffer.substr(0, result.n);
  });
  // Gives the read time to find "ab" alone. If it returned with that, the result would be "ab" and
  // not "abcd".
  std::this_thread::sleep_for(10ms);
  peer->SendData(flagData, 1, "cd");
  EXPECT_EQ(reading.get(), "abcd");
}

TEST_F(StreamTest, APassedReadDeadlineTimesOutThenTheStreamEnds) {
  stream->SetReadDeadline(std::chrono::steady_clock::now() + 20ms);
  std::string received;
  auto result = read(*stream, 10, received);
  EXPECT_EQ(result.err.message(), "mux.queue: read time out");
  // The timeout is reported once; the read after it gives the end of the stream, so reading cannot
  // be taken up again.
  EXPECT_TRUE(read(*stream, 10, received).err.IsEof());
}

TEST_F(StreamTest, ADeadlineAlreadyPastImposesNoLimit) {
  stream->SetReadDeadline(std::chrono::steady_clock::now() - 1s);
  auto reading = vex::test::startTask([&]() -> asio::awaitable<IoResult> {
    std::string buffer(10, 0);
    co_return co_await stream->Read(asio::buffer(buffer));
  });
  // If the past time counted as expired, the read would fail during this pause and give no bytes.
  std::this_thread::sleep_for(20ms);
  peer->SendData(flagData, 1, "late");
  EXPECT_EQ(reading.get().n, 4u);
}

TEST_F(StreamTest, AWriteDeadlineEndsAWaitForRoom) {
  // One byte more than the window: the last byte needs a report that the peer does not send, so
  // only the deadline can end the write.
  const std::string bytes = pattern(initialWindow + 1);
  stream->SetWriteDeadline(std::chrono::steady_clock::now() + 20ms);
  EXPECT_EQ(write(*stream, bytes).message(), "conn.writeWindow: write to time out");
}

TEST_F(StreamTest, AfterThePeerClosesQueuedPiecesAreStillRead) {
  peer->SendData(flagData, 1, "one");
  peer->SendData(flagData, 1, "two");
  peer->Send(flagClose, 1);
  // Frames arrive in order, so once the close has been handled both pieces are queued. Without
  // this wait the reads could run before the close and would not test what remains after it.
  ASSERT_TRUE(eventually([&] { return stream->closingFlag.load(); }));
  std::string received;
  EXPECT_EQ(read(*stream, 10, received).n, 3u);
  EXPECT_EQ(read(*stream, 10, received).n, 3u);
  EXPECT_EQ(received, "onetwo");
  EXPECT_TRUE(read(*stream, 10, received).err.IsEof());
  EXPECT_EQ(write(*stream, "more").message(), "io: write on closed conn");
}

TEST_F(StreamTest, ALocalCloseTellsThePeerAndFailsLaterCalls) {
  stream->Close();
  const SeenFrame close = peer->Next();
  EXPECT_EQ(close.flag, flagClose);
  EXPECT_EQ(close.id, 1);
  std::string received;
  // After a local close reads fail with an error, whereas after the peer's close they give the
  // queued pieces and then the end.
  EXPECT_EQ(read(*stream, 10, received).err.message(), "the conn has closed");
  EXPECT_EQ(write(*stream, "x").message(), "the conn has closed");
  EXPECT_EQ(mux->StreamCount(), 0u);
}

TEST_F(StreamTest, ClosingTheSessionWakesABlockedReadAndWrite) {
  auto reading = vex::test::startTask([&]() -> asio::awaitable<IoResult> {
    std::string buffer(10, 0);
    co_return co_await stream->Read(asio::buffer(buffer));
  });
  const std::string bytes = pattern(initialWindow + 1);
  auto writing = vex::test::startTask([&]() { return stream->Write(asio::buffer(bytes)); });
  // Lets the read begin to wait and the write use up its window, so that the close finds both
  // blocked.
  std::this_thread::sleep_for(20ms);
  mux->Close();
  // The same close looks different to each side: the read sees an ordinary end of stream, the
  // write an error, as its last byte was not sent.
  EXPECT_TRUE(reading.get().err.IsEof());
  EXPECT_EQ(writing.get().message(), "conn.writeWindow: window closed");
}

Error waitReadable(conn& stream) {
  return vex::test::runTask([&]() -> asio::awaitable<Error> {
    // With as_tuple a failed wait comes back as an error code and does not throw, so the tests can
    // compare its message.
    auto [ec, n] = co_await stream.async_wait_readable(asio::as_tuple(asio::use_awaitable));
    co_return Error(ec);
  });
}

// Waiting for readability takes no buffer and consumes nothing: it ends once a piece or the
// end is there, and the read after it gives them.
TEST_F(StreamTest, AWaitForReadabilityEndsWithAPieceWhichTheNextReadGives) {
  EXPECT_TRUE(stream->CanWaitReadable());
  auto waiting = vex::test::startTask([&]() -> asio::awaitable<Error> {
    auto [ec, n] = co_await stream->async_wait_readable(asio::as_tuple(asio::use_awaitable));
    co_return Error(ec);
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout);
  peer->SendData(flagData, 1, "data");
  EXPECT_FALSE(waiting.get());
  EXPECT_FALSE(waitReadable(*stream)) << "the piece is still there";
  std::string received;
  EXPECT_EQ(read(*stream, 10, received).n, 4u);
  EXPECT_EQ(received, "data");

  peer->Send(flagClose, 1);
  EXPECT_FALSE(waitReadable(*stream)) << "the end is for the read to report";
  EXPECT_TRUE(read(*stream, 10, received).err.IsEof());
}

TEST_F(StreamTest, AWaitForReadabilityEndsAtTheReadDeadlineAndAtAClose) {
  stream->SetReadDeadline(std::chrono::steady_clock::now() + 20ms);
  EXPECT_EQ(waitReadable(*stream).message(), "mux.queue: read time out");
  // A default time point means no deadline. With the passed one still set, the next wait would
  // time out as well.
  stream->SetReadDeadline({});
  auto waiting = vex::test::startTask([&]() -> asio::awaitable<Error> {
    auto [ec, n] = co_await stream->async_wait_readable(asio::as_tuple(asio::use_awaitable));
    co_return Error(ec);
  });
  std::this_thread::sleep_for(20ms);
  mux->Close();
  EXPECT_FALSE(waiting.get()) << "the read that follows reports the end";
  // A wait already running at the close ends without an error, but one begun afterwards fails.
  EXPECT_EQ(waitReadable(*stream).message(), "the conn has closed");
}

// What a read without waiting says of where it stopped: a relay holds a partly filled
// packet back only while the rest of the peer's write is on its way.
struct MidWriteCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  std::string name;
  // Sent in this order and all queued before the single read.
  std::vector<std::pair<std::uint8_t, std::string>> frames;
  std::size_t buffer;
  std::string read;
  // True when the read stops short of a write's end, whether the rest is already queued or still
  // to come.
  bool midWrite;
};

class ReadEndsMidWrite : public StreamTest, public ::testing::WithParamInterface<MidWriteCase> {};

// With a buffer of 2, "abcd" stops inside its piece. "ab" followed by "cd" stops at the end of a
// piece, but one marked as a part, so both count as mid-write. "ab" sent as a whole write does
// not, even with "cd" queued behind it.
INSTANTIATE_TEST_SUITE_P(
    Stops, ReadEndsMidWrite,
    ::testing::Values(MidWriteCase{"AtTheEndOfAWrite", {{flagData, "abcd"}}, 100, "abcd", false},
                      MidWriteCase{"AtTheEndOfAWriteWithTheNextQueued",
                                   {{flagData, "ab"}, {flagData, "cd"}},
                                   100,
                                   "ab",
                                   false},
                      MidWriteCase{"WhereThePiecesSoFarEnd",
                                   {{flagDataPart, "ab"}, {flagDataPart, "cd"}},
                                   100,
                                   "abcd",
                                   true},
                      MidWriteCase{
                          "InsideAPieceForASmallBuffer", {{flagData, "abcd"}}, 2, "ab", true},
                      MidWriteCase{"AtAPiecesEndWithTheRestQueued",
                                   {{flagDataPart, "ab"}, {flagData, "cd"}},
                                   2,
                                   "ab",
                                   true}),
    [](const auto& info) { return info.param.name; });

TEST_P(ReadEndsMidWrite, AsTheQueuedPiecesSay) {
  const MidWriteCase& c = GetParam();
  std::size_t queued = 0;
  for (const auto& [flag, bytes] : c.frames) {
    peer->SendData(flag, 1, bytes);
    queued += bytes.size();
  }
  // ReadNow() takes what is there without waiting, so all frames must have arrived first;
  // otherwise the result would depend on timing.
  ASSERT_TRUE(eventually([&] { return stream->Receiving().QueuedBytes() == queued; }));
  std::string buffer(c.buffer, 0);
  const IoResult got = stream->ReadNow(asio::buffer(buffer));
  ASSERT_FALSE(got.err) << got.err.message();
  EXPECT_EQ(buffer.substr(0, got.n), c.read);
  // The answer is about the latest read, so it has to be asked for before another read is made.
  EXPECT_EQ(stream->LastReadEndedMidWrite(), c.midWrite);
}

TEST_F(StreamTest, EmptyReadsAndWritesReturnAtOnce) {
  std::string received;
  // Nothing is queued and no deadline is set, so a read of zero bytes that waited for data would
  // hang here.
  auto result = read(*stream, 0, received);
  EXPECT_EQ(result.n, 0u);
  EXPECT_FALSE(result.err) << result.err.message();
  EXPECT_FALSE(write(*stream, ""));
}

}  // namespace
}  // namespace vex::mux::test

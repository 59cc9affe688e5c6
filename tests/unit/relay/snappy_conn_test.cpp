// SnappyConn over an in-memory pipe: every write leaves at once as whole chunks, data comes
// back unchanged, streams that do not decode fail the read, and the close rules.
#include "relay/snappy_conn.hpp"
#include "relay/snappy_framing.hpp"

#include "support/pipe_stream.hpp"
#include "support/run_task.hpp"

#include <gtest/gtest.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <random>

namespace vex {
namespace {

namespace framing = snappy_framing;
using test::PipeStream;
using test::runTask;

// Drives SnappyConn from both sides of an in-memory pipe, with small blocking helpers that each
// run one coroutine to its end, so a test's steps happen in the order written. SnappyOverPipe puts
// the connection on one pipe end and leaves the other for raw bytes, which lets tests inspect
// outgoing chunks or feed in hand-built wire data. The malformed streams are table rows run
// through one parameterized test. The close tests then look at the error text and at a read that
// has nothing to receive.
Bytes noise(std::size_t n, unsigned seed) {
  // A fixed seed gives the same bytes on every run, so a failing size can be reproduced.
  std::mt19937 random(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(random() % 16);  // compressible noise
  return out;
}

// A SnappyConn over one end of a pipe; the test speaks raw bytes on the other end.
struct SnappyOverPipe {
  SnappyOverPipe() {
    auto [near, far] = PipeStream::Pair(engine().executor());
    inner = near;
    raw = far;
    conn = SnappyConn::New(inner);
  }
  // The same pipe end that conn writes to, kept so that tests can look at its recorded writes and
  // check that closing conn closed it too.
  std::shared_ptr<PipeStream> inner;
  std::shared_ptr<PipeStream> raw;
  std::shared_ptr<SnappyConn> conn;
};

// Reads until `n` bytes or an error; the error (if any) is returned with what came.
IoResult readUpTo(Stream& stream, Bytes& out, std::size_t n) {
  return runTask([&]() -> asio::awaitable<IoResult> {
    // The buffer stays n bytes long even when fewer arrive, so after an error only the returned
    // count tells how much of it was filled.
    out.resize(n);
    co_return co_await ReadFull(stream, asio::buffer(out));
  });
}

Error writeAll(Stream& stream, const Bytes& data) {
  // Blocks until the write has completed. An Error converts to true when it holds a failure, which
  // is why callers expect false for success.
  return runTask(
      [&]() -> asio::awaitable<Error> { co_return co_await stream.Write(asio::buffer(data)); });
}

TEST(SnappyConnTest, EachWriteLeavesAtOnceAsWholeChunks) {
  SnappyOverPipe pipe;
  const Bytes first(1000, 'a');
  // 100000 bytes split into 65536 and 34464, so with the single chunk of the first write the pipe
  // should see three writes.
  const Bytes second = noise(100000, 2);
  ASSERT_FALSE(writeAll(*pipe.conn, first));
  ASSERT_FALSE(writeAll(*pipe.conn, second));

  const auto writes = pipe.inner->writes();
  // The first write carries the stream identifier; 100000 bytes make two chunks.
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_TRUE(std::equal(framing::kStreamIdentifier.begin(), framing::kStreamIdentifier.end(),
                         writes[0].begin()));
  std::size_t dataBytes = 0;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    std::span<const std::uint8_t> chunk(writes[i]);
    // The identifier shares a write with the first chunk, so it has to be cut off before the
    // remaining bytes can be parsed as a chunk header.
    if (i == 0) chunk = chunk.subspan(framing::kStreamIdentifier.size());
    const auto header = framing::ParseChunkHeader(chunk.first<4>());
    // The header's length counts everything after its own 4 bytes, including the 4-byte checksum.
    EXPECT_EQ(header.length, chunk.size() - 4) << "write " << i << " is exactly one chunk";
    Bytes decoded(framing::kMaxChunkData);
    std::size_t n = 0;
    ASSERT_FALSE(framing::DecodeDataChunk(header.type, chunk.subspan(4), decoded, n));
    dataBytes += n;
  }
  EXPECT_EQ(dataBytes, first.size() + second.size());
}

TEST(SnappyConnTest, DataRoundTripsBothWays) {
  auto [a, b] = PipeStream::Pair(engine().executor());
  auto left = SnappyConn::New(a);
  auto right = SnappyConn::New(b);
  // The sizes straddle the chunk limit: 65536 fills one chunk, 65537 needs a second for its last
  // byte, and 300000 takes five. All run on the same pair, so later rounds also check that state
  // left by earlier ones does no harm.
  for (const std::size_t size : {1ul, 17ul, 65536ul, 65537ul, 300000ul}) {
    const Bytes data = noise(size, static_cast<unsigned>(size));
    // This write finishes before the read starts, so the pipe has to hold the whole encoded
    // message.
    ASSERT_FALSE(writeAll(*left, data));
    Bytes got;
    ASSERT_FALSE(readUpTo(*right, got, size).err);
    EXPECT_EQ(got, data) << size;

    ASSERT_FALSE(writeAll(*right, data));
    ASSERT_FALSE(readUpTo(*left, got, size).err);
    EXPECT_EQ(got, data) << size;
  }
}

TEST(SnappyConnTest, PaddingAndSkippableChunksAreSkipped) {
  SnappyOverPipe pipe;
  Bytes wire(framing::kStreamIdentifier.begin(), framing::kStreamIdentifier.end());
  // Two chunks back to back: padding with a length of 3 and three zero bytes, then type 0x80 with
  // a length of 1 and the byte 9. None of these bytes may reach the reader.
  const Bytes skippable = {framing::kPaddingChunk, 3, 0, 0, 0, 0, 0, 0x80, 1, 0, 0, 9};
  wire.insert(wire.end(), skippable.begin(), skippable.end());
  // A second stream identifier is allowed anywhere.
  wire.insert(wire.end(), framing::kStreamIdentifier.begin(), framing::kStreamIdentifier.end());
  const Bytes data = {'o', 'k'};
  framing::AppendDataChunk(data, wire);
  ASSERT_FALSE(writeAll(*pipe.raw, wire));
  Bytes got;
  ASSERT_FALSE(readUpTo(*pipe.conn, got, 2).err);
  EXPECT_EQ(got, data);
}

struct BadStreamCase {
  const char* name;
  Bytes wire;  // after the stream identifier unless `bare`
  bool bare;
  // The exact message the read must give; it also tells a clean "EOF" from "unexpected EOF".
  std::string error;
  // Test names show the case by name rather than as raw bytes.
  friend void PrintTo(const BadStreamCase& c, std::ostream* os) { *os << c.name; }
};

Bytes withCrcFlipped(const Bytes& data) {
  Bytes chunk;
  framing::AppendDataChunk(data, chunk);
  // Byte 4 is the first checksum byte, right after the 4-byte header. The data stays intact, so
  // only the checksum comparison can fail.
  chunk[4] ^= 0xff;
  return chunk;
}

Bytes storedChunkOfLength(std::size_t length) {
  // The length goes out as three bytes, lowest first: 65541 becomes 05 00 01.
  Bytes chunk = {framing::kUncompressedChunk, static_cast<std::uint8_t>(length),
                 static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length >> 16)};
  // The checksum field is left zero, not computed, so the cases using this helper rely on an
  // earlier check refusing the stream.
  chunk.resize(4 + length, 0);
  return chunk;
}

class SnappyConnBadStreamTest : public ::testing::TestWithParam<BadStreamCase> {};

TEST_P(SnappyConnBadStreamTest, ReadFailsAndStaysFailed) {
  const auto& c = GetParam();
  SnappyOverPipe pipe;
  Bytes wire;
  if (!c.bare) wire.assign(framing::kStreamIdentifier.begin(), framing::kStreamIdentifier.end());
  wire.insert(wire.end(), c.wire.begin(), c.wire.end());
  ASSERT_FALSE(writeAll(*pipe.raw, wire));
  // Ends the stream after the bytes already sent. Without it the cut-off cases would wait for more
  // data instead of seeing an end.
  pipe.raw->CloseWrite();
  Bytes got;
  EXPECT_EQ(readUpTo(*pipe.conn, got, 1).err.message(), c.error);
  // The second read must repeat the first error, not resume parsing at whatever bytes follow.
  EXPECT_EQ(readUpTo(*pipe.conn, got, 1).err.message(), c.error);
}

// An end counts as plain EOF only on a chunk boundary, even before any identifier; inside a header
// or body it is unexpected. The "NotSnappy" body is a zero checksum and five 0xff bytes, whose
// continuation bits leave Snappy's length prefix unfinished.
INSTANTIATE_TEST_SUITE_P(
    Streams, SnappyConnBadStreamTest,
    ::testing::Values(
        BadStreamCase{"ChecksumMismatch", withCrcFlipped(Bytes(500, 'x')), false,
                      "snappy framing: checksum mismatch"},
        BadStreamCase{"ChunkOverTheLimit", storedChunkOfLength(4 + framing::kMaxChunkData + 1),
                      false, "snappy framing: chunk too large"},
        BadStreamCase{"NoStreamIdentifier", storedChunkOfLength(5), true,
                      "snappy framing: missing stream identifier"},
        BadStreamCase{"BadStreamIdentifier",
                      {0xff, 6, 0, 0, 's', 'N', 'a', 'P', 'p', 'X'},
                      true,
                      "snappy framing: bad stream identifier"},
        BadStreamCase{
            "ReservedChunk", {0x05, 1, 0, 0, 0}, false, "snappy framing: unsupported chunk type"},
        BadStreamCase{"NotSnappy",
                      {0x00, 9, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff},
                      false,
                      "snappy framing: corrupt chunk"},
        BadStreamCase{"CutInsideAChunk", {0x01, 9, 0, 0, 1, 2}, false, "unexpected EOF"},
        BadStreamCase{"CutInsideAHeader", {0x01, 9}, false, "unexpected EOF"},
        BadStreamCase{"EndsBetweenChunks", {}, false, "EOF"},
        BadStreamCase{"EndsAtOnce", {}, true, "EOF"}),
    [](const auto& info) { return info.param.name; });

// The last expected message is two adjacent literals that join into one string, so the writer's
// error must come first and the stream's must follow with no separator.
TEST(SnappyConnTest, CloseRules) {
  SnappyOverPipe pipe;
  EXPECT_FALSE(pipe.conn->CloseAndReport());
  // Writes after Close fail, and the pipe below is closed.
  EXPECT_TRUE(writeAll(*pipe.conn, Bytes(3, 'x')).Is(errc::closed));
  EXPECT_TRUE(writeAll(*pipe.inner, Bytes(3, 'x')).Is(errc::closed));
  // A second close finds both the writer and the stream closed.
  EXPECT_EQ(pipe.conn->CloseAndReport().message(),
            "snappy writer is closed"
            "use of closed network connection");
}

TEST(SnappyConnTest, CloseReportsAnEarlierWriteFailure) {
  SnappyOverPipe pipe;
  pipe.raw->Close();  // the peer is gone: the next write fails
  EXPECT_TRUE(writeAll(*pipe.conn, Bytes(3, 'x')));
  // The text appears once: unlike a second close, this one has a single error to report.
  EXPECT_EQ(pipe.conn->CloseAndReport().message(), "use of closed network connection");
}

TEST(SnappyConnTest, CloseEndsAReadInProgress) {
  SnappyOverPipe pipe;
  // Nothing is ever sent, so only the close can end this read. It may come before or after the
  // read has started, and the result must be the same.
  auto reading = test::startTask([conn = pipe.conn]() -> asio::awaitable<IoResult> {
    Bytes buffer(10);
    co_return co_await conn->Read(asio::buffer(buffer));
  });
  pipe.conn->Close();
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(reading.get().err.Is(errc::closed));
}

}  // namespace
}  // namespace vex

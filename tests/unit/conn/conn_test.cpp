// Conn's protocol operations over an in-memory stream: exact lengths, error texts, and one
// write per item.
#include "conn/conn.hpp"

#include "support/pipe_stream.hpp"
#include "support/run_task.hpp"

#include <gtest/gtest.h>

namespace vex {
namespace {

using test::PipeStream;
using test::runTask;

// Drives a Conn over one end of an in-memory pair while the test plays the peer on the other end.
// Most read tests let the peer write its bytes and end its side before the Conn call starts, so a
// message that is too short meets the end of the stream instead of waiting for more. Lengths
// travel as four bytes, low byte first, and are signed: 5 is 05 00 00 00 and -1 is four times ff.
// The write test looks at the writes recorded on the near end to see how the bytes were grouped.
Bytes lengthPrefix(std::int32_t n) {
  const auto u = static_cast<std::uint32_t>(n);
  return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
          static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The bytes of the text without a terminating zero.
Bytes textBytes(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// Each test gets a fresh pair, with conn_ on the near end and the peer on the far one.
class ConnTest : public ::testing::Test {
 protected:
  ConnTest() {
    auto [near, far] = PipeStream::Pair(engine().executor());
    near_ = near;
    far_ = far;
    conn_ = std::make_shared<Conn>(near_);
  }

  // The peer sends `bytes` and then ends its side of the stream.
  void peerSendsThenEnds(const Bytes& bytes) {
    // asio::buffer only refers to the bytes, so the lambda holds its own copy of them.
    runTask([this, bytes]() -> asio::awaitable<void> {
      EXPECT_FALSE(co_await far_->Write(asio::buffer(bytes)));
    });
    // Runs after the write has finished, so the reader sees the bytes first and then the end.
    far_->CloseWrite();
  }

  // Kept as a PipeStream, next to the Conn that uses it, because the tests need its writes().
  std::shared_ptr<PipeStream> near_;
  std::shared_ptr<PipeStream> far_;
  ConnPtr conn_;
};

TEST_F(ConnTest, ReadFlagReadsFourBytes) {
  peerSendsThenEnds(textBytes("mainrest"));
  auto word = runTask([this] { return conn_->ReadFlag(); });
  ASSERT_TRUE(word.ok());
  EXPECT_EQ(*word, "main");
}

// Two of the four bytes arrive. A partial word must be an error distinct from the plain end of
// stream that the next test gets when no byte arrives.
TEST_F(ConnTest, ReadFlagCutShortIsAnUnexpectedEndNotAShortWord) {
  peerSendsThenEnds(textBytes("ma"));
  auto word = runTask([this] { return conn_->ReadFlag(); });
  ASSERT_FALSE(word.ok());
  EXPECT_TRUE(word.error().Is(errc::unexpected_eof));
  EXPECT_EQ(word.error().message(), "unexpected EOF");
}

TEST_F(ConnTest, ReadFlagOnAnEndedStreamIsEndOfStream) {
  peerSendsThenEnds({});
  auto word = runTask([this] { return conn_->ReadFlag(); });
  ASSERT_FALSE(word.ok());
  EXPECT_TRUE(word.error().IsEof());
}

TEST_F(ConnTest, GetLenIsLittleEndianSigned) {
  // Low byte first this is 0xfffffffe, which is -2 as a signed 32-bit number.
  peerSendsThenEnds({0xfe, 0xff, 0xff, 0xff});
  auto length = runTask([this] { return conn_->GetLen(); });
  ASSERT_TRUE(length.ok());
  EXPECT_EQ(*length, -2);
}

struct ShortContentCase {
  std::int32_t length;
  bool accepted;
};

class ShortContentTest : public ConnTest, public ::testing::WithParamInterface<ShortContentCase> {};

TEST_P(ShortContentTest, AcceptsZeroTo32768AndRefusesTheRest) {
  const auto [length, accepted] = GetParam();
  // A refused length is sent without a body, so the expected error text shows that the length
  // itself was turned down.
  const Bytes body(accepted ? static_cast<std::size_t>(length) : 0, 'x');
  peerSendsThenEnds(concat(lengthPrefix(length), body));
  auto content = runTask([this] { return conn_->GetShortLenContent(); });
  if (accepted) {
    ASSERT_TRUE(content.ok()) << content.error().message();
    EXPECT_EQ(*content, body);
  } else {
    ASSERT_FALSE(content.ok());
    EXPECT_EQ(content.error().message(), "read length error");
  }
}

// 32768 and 32769 stand on either side of the upper limit; -1 checks that the length is compared
// as a signed number and not taken for a huge one.
INSTANTIATE_TEST_SUITE_P(Lengths, ShortContentTest,
                         ::testing::Values(ShortContentCase{0, true}, ShortContentCase{5, true},
                                           ShortContentCase{32768, true},
                                           ShortContentCase{32769, false},
                                           ShortContentCase{-1, false}));

TEST_F(ConnTest, GetShortLenContentCutShortFails) {
  peerSendsThenEnds(concat(lengthPrefix(10), textBytes("abc")));
  auto content = runTask([this] { return conn_->GetShortLenContent(); });
  ASSERT_FALSE(content.ok());
  EXPECT_TRUE(content.error().Is(errc::unexpected_eof));
}

// The peer neither sends nor ends here, so the refusal has to come before any read. With a buffer
// of 8, a count of 9 is the first one too large, and the error text carries the count.
TEST_F(ConnTest, ReadLenRefusesCountsOutsideTheBuffer) {
  Bytes buffer(8);
  const std::pair<std::int32_t, std::string> cases[] = {
      {0, "长度错误0"}, {-3, "长度错误-3"}, {9, "长度错误9"}};
  for (const auto& [n, text] : cases) {
    auto read = runTask([&] { return conn_->ReadLen(n, buffer); });
    EXPECT_EQ(read.err.message(), text);
    EXPECT_EQ(read.n, 0u);
  }
}

TEST_F(ConnTest, ReadLenReportsWhatArrivedAndTheCause) {
  peerSendsThenEnds(textBytes("abc"));
  Bytes buffer(8);
  auto read = runTask([&] { return conn_->ReadLen(8, buffer); });
  // The count is reported along with the error: three of the eight bytes did arrive.
  EXPECT_EQ(read.n, 3u);
  EXPECT_EQ(read.err.message(), "Error reading specified length unexpected EOF");
}

TEST_F(ConnTest, WriteLenContentSendsPrefixAndContentInOneWrite) {
  const Bytes hello = textBytes("hello");
  EXPECT_FALSE(runTask([&] { return conn_->WriteLenContent(hello); }));
  const auto writes = near_->writes();
  // One entry of nine bytes, four of prefix and five of content; a separate write for the prefix
  // would show up as a second entry.
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], (Bytes{0x05, 0x00, 0x00, 0x00, 0x68, 0x65, 0x6c, 0x6c, 0x6f}));
}

TEST_F(ConnTest, GetLinkInfoRefusesLengthsOutsideOneTo65536) {
  const std::pair<std::int32_t, std::string> cases[] = {{0, "长度错误0"}, {65537, "长度错误65537"}};
  for (const auto& [length, text] : cases) {
    // A new pair for each case, so nothing from a refused message reaches the next one. Only the
    // prefix is sent and the peer does not end its side, so the refusal cannot depend on a body.
    auto [near, far] = PipeStream::Pair(engine().executor());
    Conn conn(near);
    runTask([&, far = far]() -> asio::awaitable<void> {
      // The temporary prefix lives until the whole co_await expression is done, so the buffer
      // stays valid during the write.
      co_await far->Write(asio::buffer(lengthPrefix(length)));
    });
    auto link = runTask([&] { return conn.GetLinkInfo(); });
    ASSERT_FALSE(link.ok());
    EXPECT_EQ(link.error().message(), text);
  }
}

TEST_F(ConnTest, GetLinkInfoReadsABodyOfExactly65536Bytes) {
  std::string body = R"({"ConnType":"tcp","Host":"127.0.0.1:80","Option":{"Timeout":5000000000}})";
  // JSON allows spaces after the value, so padding brings the body to the largest accepted length
  // without changing the record.
  body.resize(65536, ' ');
  peerSendsThenEnds(concat(lengthPrefix(65536), textBytes(body)));
  auto link = runTask([this] { return conn_->GetLinkInfo(); });
  ASSERT_TRUE(link.ok()) << link.error().message();
  ASSERT_TRUE(link->has_value());
  EXPECT_EQ((*link)->Host, "127.0.0.1:80");
  // Timeout counts nanoseconds: 5000000000 is five seconds.
  EXPECT_EQ((*link)->dialTimeout(), std::chrono::seconds(5));
}

// Two layers are checked: the read succeeded, and the optional inside it is empty.
TEST_F(ConnTest, GetLinkInfoNullBodyGivesNoRecordAndNoError) {
  peerSendsThenEnds(concat(lengthPrefix(4), textBytes("null")));
  auto link = runTask([this] { return conn_->GetLinkInfo(); });
  ASSERT_TRUE(link.ok());
  EXPECT_FALSE(link->has_value());
}

TEST_F(ConnTest, GetLinkInfoCutShortIsAReadError) {
  // 100 bytes are declared and 8 sent; the failure must be reported as a short read, not as bad
  // JSON.
  peerSendsThenEnds(concat(lengthPrefix(100), textBytes("{\"Host\":")));
  auto link = runTask([this] { return conn_->GetLinkInfo(); });
  ASSERT_FALSE(link.ok());
  EXPECT_EQ(link.error().message(), "Error reading specified length unexpected EOF");
}

TEST_F(ConnTest, CloseFailsAReadInProgress) {
  // The peer never sends anything, so only Close can end this read.
  auto pending = test::startTask([this] { return conn_->ReadFlag(); });
  conn_->Close();
  // Waiting with a limit before get() makes a read that Close does not end fail the test instead
  // of blocking it.
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto word = pending.get();
  ASSERT_FALSE(word.ok());
  EXPECT_TRUE(word.error().Is(errc::closed));
}

}  // namespace
}  // namespace vex

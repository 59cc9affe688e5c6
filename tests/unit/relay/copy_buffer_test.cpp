// The copy loop against scripted streams: what it writes and how it ends.
#include "relay/copy_buffer.hpp"

#include "common/engine.hpp"
#include "support/run_task.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace vex {
namespace {

using test::runTask;

// A stream whose reads give scripted results one after another (what does not fit the
// reader's buffer stays for the next read) and whose writes take at most `acceptPerWrite`
// bytes (or fail with `writeError`). Used from one task at a time.
class ScriptedStream final : public Stream {
 public:
  struct ReadResult {
    std::string bytes;
    error_code ec;
  };

  std::deque<ReadResult> reads;
  std::vector<std::size_t> readSizes;  // the buffer size of every read
  std::vector<std::string> writes;
  std::size_t acceptPerWrite = SIZE_MAX;
  error_code writeError;

  executor_type get_executor() override { return engine().executor(); }
  void Close() override {}
  NetAddr LocalAddr() const override { return {}; }
  NetAddr RemoteAddr() const override { return {}; }
  void SetReadDeadline(Deadline) override {}
  void SetWriteDeadline(Deadline) override {}

 protected:
  void initiateRead(asio::mutable_buffer buffer, IoHandler handler) override {
    readSizes.push_back(buffer.size());
    if (reads.empty()) return complete(std::move(handler), eofCode(), 0);
    ReadResult& next = reads.front();
    const std::size_t n = std::min(buffer.size(), next.bytes.size());
    std::copy_n(next.bytes.data(), n, static_cast<char*>(buffer.data()));
    next.bytes.erase(0, n);
    if (!next.bytes.empty()) return complete(std::move(handler), {}, n);
    const error_code ec = next.ec;
    reads.pop_front();
    complete(std::move(handler), ec, n);
  }
  void initiateWrite(asio::const_buffer buffer, IoHandler handler) override {
    if (writeError) return complete(std::move(handler), writeError, 0);
    const std::size_t n = std::min(buffer.size(), acceptPerWrite);
    writes.emplace_back(static_cast<const char*>(buffer.data()), n);
    complete(std::move(handler), {}, n);
  }
  void initiateWriteAll(asio::const_buffer buffer, IoHandler handler) override {
    initiateWrite(buffer, std::move(handler));
  }
};

IoResult copy(ScriptedStream& dst, ScriptedStream& src) {
  return runTask(
      [&]() -> asio::awaitable<IoResult> { co_return (co_await CopyBuffer(dst, src)).io; });
}

TEST(CopyBufferTest, BytesThatComeWithTheEndAreWrittenFirst) {
  ScriptedStream src, dst;
  src.reads = {{"0123456789", eofCode()}};
  const IoResult result = copy(dst, src);
  EXPECT_EQ(result.n, 10u);
  EXPECT_TRUE(result.err.IsEof());
  EXPECT_EQ(dst.writes, std::vector<std::string>{"0123456789"});
}

TEST(CopyBufferTest, OneWritePerReadUntilTheSourceFails) {
  ScriptedStream src, dst;
  const error_code reset = asio::error::connection_reset;
  src.reads = {{"abc", {}}, {"", {}}, {"defg", {}}, {"hi", reset}};
  const IoResult result = copy(dst, src);
  EXPECT_EQ(result.n, 9u);
  EXPECT_EQ(result.err.code(), reset);
  EXPECT_EQ(dst.writes, (std::vector<std::string>{"abc", "defg", "hi"}));
}

TEST(CopyBufferTest, ADestinationThatTakesLessWithoutAnErrorEndsWithShortWrite) {
  ScriptedStream src, dst;
  src.reads = {{"0123456789", {}}, {"more", {}}};
  dst.acceptPerWrite = 5;
  const IoResult result = copy(dst, src);
  EXPECT_EQ(result.n, 5u);
  EXPECT_EQ(result.err.message(), "short write");
  EXPECT_EQ(src.reads.size(), 1u) << "nothing more is read";
}

TEST(CopyBufferTest, AWriteErrorEndsTheCopyWithIt) {
  ScriptedStream src, dst;
  src.reads = {{"abc", eofCode()}};
  dst.writeError = make_error_code(errc::closed);
  const IoResult result = copy(dst, src);
  EXPECT_EQ(result.n, 0u);
  EXPECT_TRUE(result.err.Is(errc::closed)) << "the write's error wins over the read's end";
}

std::vector<std::size_t> sizes(const std::vector<std::string>& writes) {
  std::vector<std::size_t> out;
  for (const auto& w : writes) out.push_back(w.size());
  return out;
}

TEST(CopyBufferTest, StreamingDataUsesThePooledBufferAndAWaitingReadTheSmallOne) {
  ScriptedStream src, dst;
  // A burst of 50000 bytes, a small message, then the end.
  src.reads = {{std::string(50000, 'x'), {}}, {"tiny", {}}, {"", eofCode()}};
  const IoResult result = copy(dst, src);
  EXPECT_EQ(result.n, 50004u);
  // The first read waits in the small buffer; once it comes back full, reads use the
  // pooled buffer, until a small read gives it back for the wait that follows.
  EXPECT_EQ(src.readSizes,
            (std::vector<std::size_t>{kIdleReadSize, 32768, 32768, 32768, kIdleReadSize}));
  EXPECT_EQ(sizes(dst.writes),
            (std::vector<std::size_t>{kIdleReadSize, 32768, 50000 - kIdleReadSize - 32768, 4}));
}

}  // namespace
}  // namespace vex

// Frames on the wire: the bytes that Set and Pack produce, and what UnPack reads back,
// including the refusals.
#include "mux/frame.hpp"
#include "mux/chunk_reader.hpp"

#include "support/log_recorder.hpp"
#include "support/pipe_stream.hpp"
#include "support/run_task.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vex::mux {
namespace {

// Set returns nothing that is checked here, so a refused value shows only in the bytes returned
// and in the log; the FrameSet test relies on that.
Bytes packed(std::uint8_t flag, std::int32_t id, FrameValue value) {
  FramePtr frame = newFrame();
  frame->Set(flag, id, value);
  Bytes out;
  frame->Pack(out);
  return out;
}

// The span only views the characters of `s`, so the string must outlive every use of the result.
std::span<const std::uint8_t> text(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// `value` may hold a span, so a case does not own its content. `wire` is the expected result of
// packing and also the input for unpacking.
struct WireCase {
  const char* name;
  std::uint8_t flag;
  std::int32_t id;
  FrameValue value;
  Bytes wire;
};

class FrameWire : public ::testing::TestWithParam<WireCase> {};

// These live at namespace scope because the cases below keep spans into them until the tests run;
// a local string would leave those spans dangling.
const std::string abc = "abc";
const std::string pingText = "2024-01-02T03:04:05.5Z";

// The id goes out as four 0xFF bytes, which is -1. The length is two bytes, low byte first: 22
// characters give 0x16, 0. The high byte is fixed at zero, so the text must stay under 256 bytes.
Bytes pingWire(std::uint8_t flag) {
  Bytes wire = {flag, 0xFF, 0xFF, 0xFF, 0xFF, static_cast<std::uint8_t>(pingText.size()), 0};
  wire.insert(wire.end(), pingText.begin(), pingText.end());
  return wire;
}

// Numbers go low byte first. In the window case the low half of the value comes first: 1000 is
// 0x3E8, sent as E8 03 00 00, then 122550 is 0x1DEB6, sent as B6 DE 01 00. Window and open frames
// carry no length field, while empty content still sends a zero length.
INSTANTIATE_TEST_SUITE_P(
    Examples, FrameWire,
    ::testing::Values(
        WireCase{"data", flagData, 1, text(abc), {0x03, 0x01, 0, 0, 0, 0x03, 0, 'a', 'b', 'c'}},
        WireCase{"open", flagOpen, 7, NoValue{}, {0x06, 0x07, 0, 0, 0}},
        WireCase{"window",
                 flagWindow,
                 1,
                 std::uint64_t{122550} << 32 | 1000,
                 {0x05, 0x01, 0, 0, 0, 0xE8, 0x03, 0, 0, 0xB6, 0xDE, 0x01, 0}},
        WireCase{"emptyContent",
                 flagDataPart,
                 2,
                 std::span<const std::uint8_t>(),
                 {0x04, 0x02, 0, 0, 0, 0, 0}},
        WireCase{"ping", flagPing, keepAliveId, text(pingText), pingWire(flagPing)},
        WireCase{"pong", flagPong, keepAliveId, text(pingText), pingWire(flagPong)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(FrameWire, PacksToTheExactBytesAndUnpacksBack) {
  const WireCase& c = GetParam();
  EXPECT_EQ(packed(c.flag, c.id, c.value), c.wire);

  auto [near, far] = test::PipeStream::Pair(engine().executor());
  ASSERT_FALSE(test::runTask([&]() { return near->Write(asio::buffer(c.wire)); }));
  auto unpacked = test::runTask([&]() -> asio::awaitable<std::pair<UnpackResult, Bytes>> {
    ChunkReader reader(*far);
    FramePtr frame = newFrame();
    auto result = co_await frame->UnPack(reader);
    Bytes again;
    // Packing the unpacked frame again checks flag, id and content together, through the bytes
    // alone.
    frame->Pack(again);
    co_return std::make_pair(std::move(result), std::move(again));
  });
  EXPECT_FALSE(unpacked.first.err) << unpacked.first.err.message();
  EXPECT_EQ(unpacked.first.n, c.wire.size());
  EXPECT_EQ(unpacked.second, c.wire);
}

// Unpacks the frames of `wire` one after another until one fails.
std::vector<UnpackResult> unpackAll(const Bytes& wire) {
  auto [near, far] = test::PipeStream::Pair(engine().executor());
  EXPECT_FALSE(test::runTask([&]() { return near->Write(asio::buffer(wire)); }));
  // Ending the stream is what stops the loop below: without it the last UnPack would wait for more
  // bytes.
  near->CloseWrite();
  return test::runTask([&]() -> asio::awaitable<std::vector<UnpackResult>> {
    ChunkReader reader(*far, 16);  // small chunks, so frames straddle chunk ends
    std::vector<UnpackResult> results;
    for (;;) {
      FramePtr frame = newFrame();
      results.push_back(co_await frame->UnPack(reader));
      // The failing result is kept too, so two good frames followed by the end give three results.
      if (results.back().err) co_return results;
    }
  });
}

Bytes contentFrame(std::uint16_t length) {
  Bytes wire = {flagData,
                1,
                0,
                0,
                0,
                static_cast<std::uint8_t>(length),
                static_cast<std::uint8_t>(length >> 8)};
  // The header takes 7 bytes, and the content follows as filler.
  wire.resize(wire.size() + length, 0x5A);
  return wire;
}

// The limit applies to the content alone: 4085 bytes pass, making a frame of 4092 with its header,
// and 4086 fail at the first frame.
TEST(FrameUnpack, AcceptsTheLargestContentAndRefusesOneByteMore) {
  auto results = unpackAll(contentFrame(4085));
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].n, 7 + 4085);
  EXPECT_TRUE(results[1].err.IsEof());

  results = unpackAll(contentFrame(4086));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].err.message(), "mux:packer: unpack err, content length too large");
}

// Flag 9 takes 5 bytes, flag and id, so the open frame behind it is still read from its own first
// byte.
TEST(FrameUnpack, ConsumesAnUnknownFlagAsItsHeaderAlone) {
  Bytes wire = {9, 1, 0, 0, 0};
  const Bytes open = {flagOpen, 2, 0, 0, 0};
  wire.insert(wire.end(), open.begin(), open.end());
  auto results = unpackAll(wire);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].n, 5);
  EXPECT_EQ(results[1].n, 5);
  EXPECT_TRUE(results[2].err.IsEof());
}

TEST(FrameUnpack, FailsOnAFrameCutByTheEndOfTheStream) {
  // The cuts fall inside the id, inside the length field and after 2 of the 10 content bytes. A
  // stream that ends between frames gives a plain EOF instead.
  for (std::size_t cut : {2u, 6u, 9u}) {
    Bytes wire = contentFrame(10);
    wire.resize(cut);
    auto results = unpackAll(wire);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].err.Is(errc::unexpected_eof)) << cut << ": " << results[0].err.message();
  }
}

TEST(FrameSet, LogsAndKeepsLengthZeroForMissingOrOverlongContent) {
  // The recorder must exist before the calls to `packed`, whose log lines it is to catch.
  test::LogRecorder log;
  const Bytes big(4086, 1);
  EXPECT_EQ(packed(flagData, 1, NoValue{}), (Bytes{3, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(packed(flagData, 1, std::span<const std::uint8_t>(big)), (Bytes{3, 1, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(log.contains(3, "mux:packer: newpack content is nil")) << log.dump();
  EXPECT_TRUE(log.contains(3, "mux:packer: newpack content segment too large")) << log.dump();
}

}  // namespace
}  // namespace vex::mux

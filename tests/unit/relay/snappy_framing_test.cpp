// Snappy framing at the byte level: the checksum, the stream identifier, the choice between
// compressed and stored chunks, and the checks that keep a reader's buffers safe.
#include "relay/snappy_framing.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string_view>

namespace vex::snappy_framing {
namespace {

// Checks the framing functions directly on byte vectors, with no stream involved. Chunks built by
// AppendDataChunk are taken apart by offset and passed back through ParseChunkHeader and
// DecodeDataChunk, so the layout and the round trip are both pinned. Headers alone go through
// CheckChunk in a table of accepted and refused lengths and types.
Bytes bytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

Bytes noise(std::size_t n, unsigned seed = 1) {
  std::mt19937 random(seed);
  Bytes out(n);
  // Keeping the whole low byte lets all 256 values occur, which leaves Snappy almost nothing to
  // shorten.
  for (auto& b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

std::uint32_t le32(const Bytes& bytes, std::size_t at) {
  // Each byte is widened to 32 unsigned bits before shifting; a plain byte would become an int,
  // and shifting it by 24 could reach the sign bit. The caller must make sure that four bytes
  // exist from `at`.
  return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
         std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

TEST(SnappyFramingTest, ChecksumIsCrc32cAndIsMasked) {
  EXPECT_EQ(Crc32c(bytesOf("123456789")), 0xE3069283u);
  EXPECT_EQ(Crc32c({}), 0u);
  const std::uint32_t crc = 0xE3069283u;
  // The mask rotates right by 15 bits and adds a constant modulo 2^32: 0xE3069283 rotates to
  // 0x2507C60D, and the sum is 0xC78AB0E5.
  EXPECT_EQ(MaskedCrc32c(bytesOf("123456789")), ((crc >> 15) | (crc << 17)) + 0xa282ead8u);
}

TEST(SnappyFramingTest, StreamIdentifierBytes) {
  // Laid out like any chunk: type 0xff, a three-byte length of 6, then six bytes of text.
  const Bytes expected = {0xff, 0x06, 0x00, 0x00, 's', 'N', 'a', 'P', 'p', 'Y'};
  EXPECT_EQ(Bytes(kStreamIdentifier.begin(), kStreamIdentifier.end()), expected);
}

TEST(SnappyFramingTest, CompressibleDataGoesOutCompressed) {
  const Bytes data(4096, 'a');
  Bytes chunk;
  AppendDataChunk(data, chunk);
  // The header and checksum take 8 bytes, so this must hold before the fixed offsets below are
  // read.
  ASSERT_GT(chunk.size(), 8u);
  EXPECT_EQ(chunk[0], kCompressedChunk);
  const auto header = ParseChunkHeader(std::span(chunk).first<4>());
  EXPECT_EQ(header.length, chunk.size() - 4);
  EXPECT_LT(chunk.size(), data.size() / 10);
  // The checksum covers the original data, not the compressed bytes that follow it.
  EXPECT_EQ(le32(chunk, 4), MaskedCrc32c(data));

  Bytes decoded(kMaxChunkData);
  std::size_t n = 0;
  // Decoding starts at the checksum; the 4-byte header is passed only as its type.
  ASSERT_FALSE(DecodeDataChunk(header.type, std::span(chunk).subspan(4), decoded, n));
  decoded.resize(n);
  EXPECT_EQ(decoded, data);
}

TEST(SnappyFramingTest, DataThatDoesNotCompressIsStoredAsItIs) {
  const Bytes data = noise(kMaxChunkData);
  Bytes chunk = {0x77};  // appended after what is there
  AppendDataChunk(data, chunk);
  // One byte was already there, then come 4 of header and 4 of checksum, so every offset below is
  // shifted by one and the data begins at 9.
  ASSERT_EQ(chunk.size(), 1 + 8 + data.size());
  EXPECT_EQ(chunk[1], kUncompressedChunk);
  // 65540 = 0x010004, little-endian.
  EXPECT_EQ(chunk[2], 0x04);
  EXPECT_EQ(chunk[3], 0x00);
  EXPECT_EQ(chunk[4], 0x01);
  EXPECT_EQ(le32(chunk, 5), MaskedCrc32c(data));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), chunk.begin() + 9));
}

TEST(SnappyFramingTest, DecodeRefusesABadChecksumAndOversizeData) {
  const Bytes data(1000, 'z');
  Bytes chunk;
  AppendDataChunk(data, chunk);
  Bytes decoded(kMaxChunkData);
  std::size_t n = 0;
  Bytes flipped = chunk;
  // A single flipped bit in the checksum is enough for a refusal.
  flipped[4] ^= 1;
  EXPECT_EQ(DecodeDataChunk(flipped[0], std::span(flipped).subspan(4), decoded, n),
            framing_errc::checksum_mismatch);

  // A compressed chunk that claims more than 65536 bytes of data.
  Bytes big(kMaxChunkData + 1, 'q');
  Bytes bigChunk;
  AppendDataChunk(std::span(big).first(kMaxChunkData), bigChunk);
  // The output span sets the limit here: the chunk holds 65536 bytes, and only 100 fit.
  Bytes small(100);
  EXPECT_EQ(DecodeDataChunk(bigChunk[0], std::span(bigChunk).subspan(4), small, n),
            framing_errc::chunk_too_large);
}

struct CheckCase {
  const char* name;
  ChunkHeader header;
  // An empty code means the header is accepted.
  error_code expected;
  // Test names show the case by name rather than as raw bytes.
  friend void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }
};

class CheckChunkTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckChunkTest, Judges) {
  EXPECT_EQ(CheckChunk(GetParam().header), GetParam().expected);
}

// The length includes the checksum, so stored data may reach 4 + 65536 = 65540 and is refused at
// 65541, while 3 cannot even hold the checksum. Skippable types are not held to the data limit:
// 0x80 passes with the largest 24-bit length.
INSTANTIATE_TEST_SUITE_P(
    Headers, CheckChunkTest,
    ::testing::Values(
        CheckCase{"Identifier", {kStreamIdentifierChunk, 6}, {}},
        CheckCase{
            "IdentifierOfOtherLength", {kStreamIdentifierChunk, 7}, framing_errc::bad_identifier},
        CheckCase{"StoredAtTheLimit", {kUncompressedChunk, 4 + kMaxChunkData}, {}},
        CheckCase{"StoredOverTheLimit",
                  {kUncompressedChunk, 4 + kMaxChunkData + 1},
                  framing_errc::chunk_too_large},
        CheckCase{"CompressedOverAnyEncoding",
                  {kCompressedChunk, MaxEncodedChunkLen()},
                  framing_errc::chunk_too_large},
        CheckCase{"NoRoomForTheChecksum", {kCompressedChunk, 3}, framing_errc::corrupt_chunk},
        CheckCase{"ReservedUnskippable", {0x02, 10}, framing_errc::unsupported_chunk},
        CheckCase{"ReservedUnskippableLast", {0x7f, 10}, framing_errc::unsupported_chunk},
        CheckCase{"ReservedSkippable", {0x80, 0xffffff}, {}},
        CheckCase{"Padding", {kPaddingChunk, 100}, {}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vex::snappy_framing

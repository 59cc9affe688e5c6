// Snappy framing: chunk encoding and decoding over the Snappy block codec. The CRC-32C itself
// is in snappy_crc_isal.cpp (ISA-L's) or snappy_crc_table.cpp where ISA-L is missing.
#include "relay/snappy_framing.hpp"

#include "common/error_category.hpp"

#include <snappy.h>

#include <algorithm>
#include <string>

namespace vex::snappy_framing {
namespace {

// Turns spans of data into framed chunks and back, keeping no stream state between calls, so
// tracking the identifier is the caller's job. Writing takes one call, AppendDataChunk. Reading
// takes three in order: ParseChunkHeader splits the header, CheckChunk bounds the length, and
// DecodeDataChunk relies on that bound when it reads the checksum without testing the body's size.
// Both directions checksum the uncompressed data, so a match covers the decompression too.
constexpr ErrorText<framing_errc> kTexts[] = {
    {framing_errc::missing_identifier, "snappy framing: missing stream identifier"},
    {framing_errc::bad_identifier, "snappy framing: bad stream identifier"},
    {framing_errc::checksum_mismatch, "snappy framing: checksum mismatch"},
    {framing_errc::chunk_too_large, "snappy framing: chunk too large"},
    {framing_errc::corrupt_chunk, "snappy framing: corrupt chunk"},
    {framing_errc::unsupported_chunk, "snappy framing: unsupported chunk type"},
};

void putLe32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t getLe32(const std::uint8_t* in) {
  return std::uint32_t{in[0]} | std::uint32_t{in[1]} << 8 | std::uint32_t{in[2]} << 16 |
         std::uint32_t{in[3]} << 24;
}

std::size_t maxCompressedBody() {
  return snappy::MaxCompressedLength(kMaxChunkData);
}

}  // namespace

const boost::system::error_category& framingCategory() noexcept {
  // Error categories compare by address, so this single static instance is what lets
  // SnappyConn::isFinal recognise framing failures.
  static const TextCategory<framing_errc> category("snappy framing", kTexts);
  return category;
}

error_code make_error_code(framing_errc e) noexcept {
  return {static_cast<int>(e), framingCategory()};
}

std::uint32_t MaskedCrc32c(std::span<const std::uint8_t> data) {
  const std::uint32_t crc = Crc32c(data);
  // Rotates right by 15 bits, then adds modulo 2^32: a CRC of 0x00008000 rotates to 1 and gives
  // 0xa282ead9.
  return ((crc >> 15) | (crc << 17)) + 0xa282ead8u;
}

std::size_t MaxEncodedChunkLen() {
  return kChunkHeaderLen + kChecksumLen + maxCompressedBody();
}

void AppendDataChunk(std::span<const std::uint8_t> data, Bytes& out) {
  const std::size_t start = out.size();
  // RawCompress gets no output limit, so the worst case is reserved first. The pointers below are
  // taken after this resize because it may reallocate.
  out.resize(start + kChunkHeaderLen + kChecksumLen + maxCompressedBody());
  std::uint8_t* header = out.data() + start;
  std::uint8_t* body = header + kChunkHeaderLen + kChecksumLen;

  std::size_t compressedLen = 0;
  snappy::RawCompress(reinterpret_cast<const char*>(data.data()), data.size(),
                      reinterpret_cast<char*>(body), &compressedLen);
  std::uint8_t type = kCompressedChunk;
  std::size_t dataLen = compressedLen;
  // For 1000 bytes the threshold is 1000 - 125 = 875: 874 compressed bytes are kept, 875 are not.
  // Empty data is always stored.
  if (compressedLen >= data.size() - data.size() / 8) {
    // Not worth decompressing: store the data as it is.
    type = kUncompressedChunk;
    dataLen = data.size();
    std::copy(data.begin(), data.end(), body);
  }
  // The length field counts the checksum but not the header: a full stored chunk has 65540,
  // written as 04 00 01.
  const std::size_t chunkLen = kChecksumLen + dataLen;
  header[0] = type;
  header[1] = static_cast<std::uint8_t>(chunkLen);
  header[2] = static_cast<std::uint8_t>(chunkLen >> 8);
  header[3] = static_cast<std::uint8_t>(chunkLen >> 16);
  putLe32(header + kChunkHeaderLen, MaskedCrc32c(data));
  out.resize(start + kChunkHeaderLen + chunkLen);
}

ChunkHeader ParseChunkHeader(std::span<const std::uint8_t, kChunkHeaderLen> bytes) {
  return {bytes[0],
          std::size_t{bytes[1]} | std::size_t{bytes[2]} << 8 | std::size_t{bytes[3]} << 16};
}

error_code CheckChunk(const ChunkHeader& header) {
  switch (header.type) {
    case kStreamIdentifierChunk:
      return header.length == kStreamIdentifier.size() - kChunkHeaderLen
                 ? error_code()
                 : make_error_code(framing_errc::bad_identifier);
    case kCompressedChunk:
    case kUncompressedChunk: {
      // Must precede the subtraction below, which would wrap for a shorter body.
      if (header.length < kChecksumLen) return make_error_code(framing_errc::corrupt_chunk);
      // Incompressible input can grow under Snappy, so a compressed body may exceed kMaxChunkData.
      const std::size_t limit =
          header.type == kCompressedChunk ? maxCompressedBody() : kMaxChunkData;
      return header.length - kChecksumLen > limit ? make_error_code(framing_errc::chunk_too_large)
                                                  : error_code();
    }
    default:
      // Skippable chunks pass at any length, since the reader discards their bodies piecewise.
      return header.type >= kFirstSkippableChunk ? error_code()
                                                 : make_error_code(framing_errc::unsupported_chunk);
  }
}

error_code DecodeDataChunk(std::uint8_t type, std::span<const std::uint8_t> body,
                           std::span<std::uint8_t> out, std::size_t& decoded) {
  const std::uint32_t expected = getLe32(body.data());
  const auto payload = body.subspan(kChecksumLen);
  const char* compressed = reinterpret_cast<const char*>(payload.data());
  if (type == kCompressedChunk) {
    std::size_t length = 0;
    if (!snappy::GetUncompressedLength(compressed, payload.size(), &length)) {
      return make_error_code(framing_errc::corrupt_chunk);
    }
    // RawUncompress takes no output size, so the length the block claims is checked before
    // anything is written.
    if (length > out.size()) return make_error_code(framing_errc::chunk_too_large);
    if (!snappy::RawUncompress(compressed, payload.size(), reinterpret_cast<char*>(out.data()))) {
      return make_error_code(framing_errc::corrupt_chunk);
    }
    decoded = length;
  } else {
    if (payload.size() > out.size()) return make_error_code(framing_errc::chunk_too_large);
    std::copy(payload.begin(), payload.end(), out.begin());
    decoded = payload.size();
  }
  // By now `out` and `decoded` are already set, so callers may use them only on success.
  if (MaskedCrc32c(out.first(decoded)) != expected) {
    return make_error_code(framing_errc::checksum_mismatch);
  }
  return {};
}

}  // namespace vex::snappy_framing

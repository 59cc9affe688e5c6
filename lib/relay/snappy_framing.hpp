// The Snappy framing format: a stream identifier chunk, then data chunks of at most 65536
// bytes each, compressed or stored, each carrying the masked CRC-32C of its data. Each chunk
// starts with a type byte and a 3-byte little-endian length.
#pragma once

#include "common/buffer_pool.hpp"
#include "common/error.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace vex::snappy_framing {

inline constexpr std::uint8_t kCompressedChunk = 0x00;
inline constexpr std::uint8_t kUncompressedChunk = 0x01;
inline constexpr std::uint8_t kPaddingChunk = 0xfe;
inline constexpr std::uint8_t kStreamIdentifierChunk = 0xff;
// 0x02-0x7f are reserved and must not be skipped; 0x80-0xfd are reserved and skippable.
inline constexpr std::uint8_t kFirstSkippableChunk = 0x80;

inline constexpr std::size_t kChunkHeaderLen = 4;
inline constexpr std::size_t kChecksumLen = 4;
inline constexpr std::size_t kMaxChunkData = 65536;

// The stream identifier chunk, which opens every stream.
inline constexpr std::array<std::uint8_t, 10> kStreamIdentifier = {
    kStreamIdentifierChunk, 6, 0, 0, 's', 'N', 'a', 'P', 'p', 'Y'};

// Failures of a framed stream that does not decode.
enum class framing_errc {
  missing_identifier = 1,  // the stream does not start with the stream identifier
  bad_identifier,          // a stream identifier chunk with other contents
  checksum_mismatch,       // a data chunk whose data does not match its CRC
  chunk_too_large,         // a data chunk of more than 65536 bytes of data
  corrupt_chunk,           // a compressed chunk that does not decompress, or a short chunk
  unsupported_chunk,       // a reserved chunk type that may not be skipped
};
const boost::system::error_category& framingCategory() noexcept;
error_code make_error_code(framing_errc e) noexcept;

// CRC-32C (Castagnoli) of `data`, and its masked form as chunks carry it.
std::uint32_t Crc32c(std::span<const std::uint8_t> data);
std::uint32_t MaskedCrc32c(std::span<const std::uint8_t> data);

// Bytes of the longest chunk that AppendDataChunk writes.
std::size_t MaxEncodedChunkLen();

// Appends one data chunk for `data` (at most kMaxChunkData bytes): compressed when that
// saves at least an eighth, stored otherwise.
void AppendDataChunk(std::span<const std::uint8_t> data, Bytes& out);

struct ChunkHeader {
  std::uint8_t type = 0;
  std::size_t length = 0;  // bytes after the header
};
ChunkHeader ParseChunkHeader(std::span<const std::uint8_t, kChunkHeaderLen> bytes);

// Checks a chunk's length against its type before its body is read, so that no body larger
// than the reader's buffers is ever accepted.
error_code CheckChunk(const ChunkHeader& header);

// Decodes the body of a data chunk into `out` (kMaxChunkData bytes) and checks its CRC;
// returns the count of data bytes.
error_code DecodeDataChunk(std::uint8_t type, std::span<const std::uint8_t> body,
                           std::span<std::uint8_t> out, std::size_t& decoded);

}  // namespace vex::snappy_framing

template <>
struct boost::system::is_error_code_enum<vex::snappy_framing::framing_errc> : std::true_type {};

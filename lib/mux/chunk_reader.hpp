// Reads a stream in large chunks and hands the bytes out in the sizes that frames need.
//
// One read of the connection brings in whatever has arrived (up to the chunk size) and never
// waits for more, so no frame is held back; frame headers and contents are then cut out of
// the chunk, the content with its one copy into the pooled content buffer.
#pragma once

#include "common/buffer_pool.hpp"
#include "common/error.hpp"
#include "conn/stream.hpp"

#include <cstdint>
#include <span>

namespace vex::mux {

class ChunkReader {
 public:
  static constexpr std::size_t defaultChunkSize = 256 * 1024;

  explicit ChunkReader(Stream& stream, std::size_t chunkSize = defaultChunkSize)
      : stream_(stream), chunk_(chunkSize) {}

  // Copies dst.size() bytes if that many are buffered already; never reads the stream.
  bool TryRead(std::span<std::uint8_t> dst) noexcept;

  // Copies exactly dst.size() bytes, reading the stream as needed. End of stream before the
  // first byte is the end-of-stream error, after it errc::unexpected_eof.
  asio::awaitable<Error> ReadFull(std::span<std::uint8_t> dst);

 private:
  std::size_t buffered() const noexcept { return end_ - begin_; }

  Stream& stream_;
  Bytes chunk_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace vex::mux

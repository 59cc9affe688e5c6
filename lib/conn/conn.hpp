// Conn: the framed control connection over one stream. It reads and writes protocol words,
// length-prefixed contents and length-prefixed JSON Link records, and owns its stream.
//
// Conn keeps no buffers: every operation works on the stream directly, so operations can be
// mixed in any order. Exactly one task reads at a time; every item is written with a single
// write, so items written by different tasks never interleave.
#pragma once

#include "common/buffer_pool.hpp"
#include "conn/link.hpp"
#include "conn/stream.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vex {

inline constexpr std::int32_t kMaxShortContent = 32768;

class Conn {
 public:
  explicit Conn(StreamPtr stream) : stream_(std::move(stream)) {}

  const StreamPtr& stream() const noexcept { return stream_; }

  // Pass-through operations of the stream.
  asio::awaitable<IoResult> Read(asio::mutable_buffer buffer) { return stream_->Read(buffer); }
  asio::awaitable<Error> Write(asio::const_buffer buffer) { return stream_->Write(buffer); }
  void Close() { stream_->Close(); }
  NetAddr LocalAddr() const { return stream_->LocalAddr(); }
  NetAddr RemoteAddr() const { return stream_->RemoteAddr(); }
  void SetDeadline(Deadline deadline) { stream_->SetDeadline(deadline); }
  void SetReadDeadline(Deadline deadline) { stream_->SetReadDeadline(deadline); }
  void SetWriteDeadline(Deadline deadline) { stream_->SetWriteDeadline(deadline); }

  // Exactly four bytes as text. An end of stream before any byte is the end-of-stream
  // error; after one to three bytes, errc::unexpected_eof.
  asio::awaitable<Result<std::string>> ReadFlag();

  // Four bytes as a little-endian signed 32-bit integer.
  asio::awaitable<Result<std::int32_t>> GetLen();

  // Exactly `n` bytes into the front of `buffer`. `n` of 0 or less, or larger than the
  // buffer, fails with "长度错误" followed by `n`; a failed read with "Error reading
  // specified length " followed by the cause. The count is what did arrive.
  asio::awaitable<IoResult> ReadLen(std::int32_t n, std::span<std::uint8_t> buffer);

  // One length-prefixed content of 0 to 32768 bytes; any other length fails with
  // "read length error".
  asio::awaitable<Result<Bytes>> GetShortLenContent();

  // Prefix and content in one write.
  asio::awaitable<Error> WriteLenContent(std::span<const std::uint8_t> content);

  // One length-prefixed JSON Link (1 to 65536 bytes), read into a pooled buffer. Only read
  // failures are errors; a body that decodes to no record gives no record and no error.
  asio::awaitable<Result<std::optional<Link>>> GetLinkInfo();

 private:
  StreamPtr stream_;
};

using ConnPtr = std::shared_ptr<Conn>;

}  // namespace vex

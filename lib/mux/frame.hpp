// Multiplexer frames: the flag values, the in-memory frame (`muxPackager`) with its pooled
// content buffer, and the pools that frames and buffers are recycled through.
//
// On the wire a frame is the flag (1 byte) and the stream id (signed 32-bit), then for
// content frames a 16-bit length and that many bytes, for window frames a 64-bit value,
// and nothing more for the other flags. Every integer is little-endian.
#pragma once

#include "common/buffer_pool.hpp"
#include "common/error.hpp"
#include "mux/memory_budget.hpp"

#include <boost/asio/awaitable.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <variant>

namespace vex::mux {

namespace asio = boost::asio;

inline constexpr std::uint8_t flagPing = 0;
inline constexpr std::uint8_t flagOpenOk = 1;
inline constexpr std::uint8_t flagOpenFail = 2;
inline constexpr std::uint8_t flagData = 3;
inline constexpr std::uint8_t flagDataPart = 4;
inline constexpr std::uint8_t flagWindow = 5;
inline constexpr std::uint8_t flagOpen = 6;
inline constexpr std::uint8_t flagClose = 7;
inline constexpr std::uint8_t flagPong = 8;

// The largest content of one frame, and the size of every pooled content buffer.
inline constexpr std::size_t segmentLimit = 4085;

inline constexpr std::size_t headerSize = 5;         // flag and id
inline constexpr std::size_t contentHeaderSize = 7;  // with the content length
inline constexpr std::size_t windowFrameSize = 13;   // with the window value

// The id of keep-alive frames.
inline constexpr std::int32_t keepAliveId = -1;

// Flags whose frames carry a length and content.
constexpr bool isContentFlag(std::uint8_t flag) noexcept {
  return flag == flagPing || flag == flagData || flag == flagDataPart || flag == flagPong;
}

// The process-wide pool of segmentLimit-byte content buffers.
BufferPool& contentBufferPool();

class ChunkReader;

// What Set stores in a frame: nothing, content bytes (copied into a pooled buffer; an empty
// span is valid, empty content), or a window value.
struct NoValue {};
using FrameValue = std::variant<NoValue, std::span<const std::uint8_t>, std::uint64_t>;

// The body part of a frame: header scratch bytes and the content.
struct basePackager {
  // The frame keeps its header bytes inline: the frame itself is pooled, so the scratch
  // space is recycled with it and needs no buffer of its own.
  std::array<std::uint8_t, windowFrameSize> buf{};
  std::uint16_t length = 0;
  Bytes content;  // a pooled segmentLimit-byte buffer, or empty when the frame has none
};

struct UnpackResult {
  std::uint16_t n = 0;  // bytes consumed: 5, 7 + length or 13
  Error err;
};

class muxPackager {
 public:
  std::uint8_t flag = 0;
  std::int32_t id = 0;
  std::uint64_t window = 0;
  basePackager base;

  // Fills the frame. Content flags copy the given bytes into a pooled buffer; missing or
  // over-long content is logged at error level and leaves the frame with length 0.
  void Set(std::uint8_t flag, std::int32_t id, FrameValue value);

  // The frame's bytes as they go on the wire: the header, written into the frame's own
  // scratch bytes, and the content straight from its pooled buffer (empty for frames
  // without content). Both stay valid until the frame is reset or given back.
  struct WireBytes {
    std::span<const std::uint8_t> header;
    std::span<const std::uint8_t> content;
  };
  WireBytes PackInPlace();

  // Appends the frame's bytes to `out` and gives the content buffer back to its pool.
  void Pack(Bytes& out);

  // Reads one frame. On success a content frame owns its pooled content buffer, which
  // passes to whoever consumes the content (TakeContent).
  asio::awaitable<UnpackResult> UnPack(ChunkReader& reader);

  // The content buffer, handed to its consumer; the frame keeps none.
  Bytes TakeContent();
  std::span<const std::uint8_t> content() const noexcept {
    return {base.content.data(), base.length};
  }

  // Clears the frame and gives its buffers back.
  void reset();
};

// What a frame waiting in the write queue occupies: the frame, its content buffer and its
// slot in the queue (a ring that doubles may hold two slots per frame).
inline std::size_t frameFootprint(const muxPackager& frame) noexcept {
  const std::size_t content =
      frame.base.content.empty() ? 0 : heapBlock(frame.base.content.capacity());
  return heapBlock(sizeof(muxPackager)) + content + 2 * sizeof(void*);
}

// Frames are borrowed from the process-wide frame pool; dropping the pointer resets the
// frame and gives it back.
struct FrameReturn {
  void operator()(muxPackager* frame) const noexcept;
};
using FramePtr = std::unique_ptr<muxPackager, FrameReturn>;

FramePtr newFrame();

}  // namespace vex::mux

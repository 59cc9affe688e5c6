// Filling, packing and unpacking frames, and the frame and content-buffer pools.
#include "mux/frame.hpp"

#include "common/logs.hpp"
#include "mux/chunk_reader.hpp"
#include "mux/object_pool.hpp"

#include <cstring>

namespace vex::mux {
namespace {

// Turns frames into wire bytes and back, and moves frames and content buffers between their pools
// and their users. Set fills a frame for sending and PackInPlace or Pack encodes it; UnPack fills
// one from the chunk reader. A content buffer belongs to its frame until Pack, TakeContent or
// reset removes it, and each of them leaves base.content empty, which keeps a buffer from going
// back to the pool twice.
void putLittleEndian(std::uint8_t* out, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t getLittleEndian(const std::uint8_t* in, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{in[i]} << (8 * i);
  return value;
}

// Never destroyed, like the other process-wide pools: tasks may still run at exit.
ObjectPool<muxPackager, 8192>& framePool() {
  static auto* pool = new ObjectPool<muxPackager, 8192>;
  return *pool;
}

}  // namespace

BufferPool& contentBufferPool() {
  static auto* pool = new BufferPool(segmentLimit, 16384);
  return *pool;
}

void muxPackager::Set(std::uint8_t newFlag, std::int32_t newId, FrameValue value) {
  flag = newFlag;
  id = newId;
  if (isContentFlag(flag)) {
    const auto* content = std::get_if<std::span<const std::uint8_t>>(&value);
    if (content == nullptr) {
      logs::Error("mux:packer: newpack content is nil");
    } else if (content->size() > segmentLimit) {
      logs::Error("mux:packer: newpack content segment too large");
    } else {
      // The size is at most 4085 here, so the copy fits the pooled buffer and the 16-bit length
      // cannot truncate.
      base.content = contentBufferPool().Get();
      if (!content->empty()) std::memcpy(base.content.data(), content->data(), content->size());
      base.length = static_cast<std::uint16_t>(content->size());
    }
  } else if (flag == flagWindow) {
    if (const auto* w = std::get_if<std::uint64_t>(&value)) window = *w;
  }
}

muxPackager::WireBytes muxPackager::PackInPlace() {
  // Flag 3, id 258 and two content bytes give the header 03 02 01 00 00 02 00; the content stays
  // in its own buffer.
  base.buf[0] = flag;
  putLittleEndian(&base.buf[1], static_cast<std::uint32_t>(id), 4);
  if (isContentFlag(flag)) {
    putLittleEndian(&base.buf[headerSize], base.length, 2);
    return {{base.buf.data(), contentHeaderSize}, content()};
  }
  if (flag == flagWindow) {
    putLittleEndian(&base.buf[headerSize], window, 8);
    return {{base.buf.data(), windowFrameSize}, {}};
  }
  return {{base.buf.data(), headerSize}, {}};
}

void muxPackager::Pack(Bytes& out) {
  const WireBytes wire = PackInPlace();
  out.insert(out.end(), wire.header.begin(), wire.header.end());
  out.insert(out.end(), wire.content.begin(), wire.content.end());
  // Only now may the buffer go back, because wire.content points into it.
  if (!base.content.empty()) contentBufferPool().Put(std::move(base.content));
  base.content = Bytes();
}

asio::awaitable<UnpackResult> muxPackager::UnPack(ChunkReader& reader) {
  // Each piece comes straight from the buffered chunk when it is there already; only a
  // piece that straddles a chunk boundary suspends.
  auto readExactly = [&reader](std::span<std::uint8_t> dst) -> asio::awaitable<Error> {
    // A TryRead that fails consumes nothing, so ReadFull starts at the same byte.
    if (reader.TryRead(dst)) co_return Error();
    co_return co_await reader.ReadFull(dst);
  };
  // The reset gives back a content buffer taken before the failure, and the caller is left with a
  // blank frame and a count of 0.
  auto fail = [this](Error err) {
    reset();
    return UnpackResult{0, std::move(err)};
  };

  if (auto err = co_await readExactly({base.buf.data(), headerSize})) co_return fail(err);
  flag = base.buf[0];
  id = static_cast<std::int32_t>(getLittleEndian(&base.buf[1], 4));
  if (isContentFlag(flag)) {
    base.content = contentBufferPool().Get();
    if (auto err = co_await readExactly({&base.buf[headerSize], 2})) co_return fail(err);
    const auto length = static_cast<std::uint16_t>(getLittleEndian(&base.buf[headerSize], 2));
    // The 16-bit field can say up to 65535 while the buffer holds 4085 bytes, so the check has to
    // come before the read.
    if (length > segmentLimit) {
      co_return fail(Error::Message("mux:packer: unpack err, content length too large"));
    }
    if (auto err = co_await readExactly({base.content.data(), length})) co_return fail(err);
    // Set once the bytes are in, so that content() does not cover unread ones.
    base.length = length;
    co_return UnpackResult{static_cast<std::uint16_t>(contentHeaderSize + length), Error()};
  }
  if (flag == flagWindow) {
    if (auto err = co_await readExactly({&base.buf[headerSize], 8})) co_return fail(err);
    window = getLittleEndian(&base.buf[headerSize], 8);
    co_return UnpackResult{static_cast<std::uint16_t>(windowFrameSize), Error()};
  }
  // Flags without a body, and values that have no constant, end here after 5 bytes.
  co_return UnpackResult{static_cast<std::uint16_t>(headerSize), Error()};
}

Bytes muxPackager::TakeContent() {
  Bytes content = std::move(base.content);
  // base.length keeps its value, so the consumer can still read it from the frame, but content()
  // no longer has bytes behind it.
  base.content = Bytes();
  return content;
}

void muxPackager::reset() {
  flag = 0;
  id = 0;
  window = 0;
  base.length = 0;
  if (!base.content.empty()) contentBufferPool().Put(std::move(base.content));
  base.content = Bytes();
}

void FrameReturn::operator()(muxPackager* frame) const noexcept {
  // The frame is cleared before it is pooled, since another thread may borrow it as soon as Put
  // has it.
  frame->reset();
  framePool().Put(frame);
}

FramePtr newFrame() {
  return FramePtr(framePool().Get());
}

}  // namespace vex::mux

// Process-wide pools of fixed-size byte buffers, so hot paths reuse memory instead of
// allocating per read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vex {

using Bytes = std::vector<std::uint8_t>;

class BufferPool {
 public:
  // `bufferSize` is the size of every buffer handed out; `maxIdle` bounds how many idle
  // buffers the pool keeps, so a burst does not pin its peak memory for ever.
  BufferPool(std::size_t bufferSize, std::size_t maxIdle);

  // A buffer of exactly bufferSize() bytes (contents unspecified).
  Bytes Get();

  // Takes a buffer back. One whose size differs from the pool's (for example one that a
  // caller cut shorter) is dropped, so Get() never hands out a wrong-sized buffer.
  void Put(Bytes buffer);

  // Frees every idle buffer: after a burst, so that the pool does not keep its share of the
  // peak until the next one. Buffers in use come back as usual.
  void DropIdle();

  std::size_t bufferSize() const noexcept { return bufferSize_; }
  std::size_t idleCount() const;

 private:
  const std::size_t bufferSize_;
  const std::size_t maxIdle_;
  mutable std::mutex mu_;
  std::vector<Bytes> idle_;
};

// A buffer borrowed from a pool for one scope and given back when the scope ends.
class PooledBuffer {
 public:
  explicit PooledBuffer(BufferPool& pool) : pool_(pool), buffer_(pool.Get()) {}
  ~PooledBuffer() { pool_.Put(std::move(buffer_)); }
  PooledBuffer(const PooledBuffer&) = delete;
  PooledBuffer& operator=(const PooledBuffer&) = delete;

  Bytes& bytes() noexcept { return buffer_; }

 private:
  BufferPool& pool_;
  Bytes buffer_;
};

inline constexpr std::size_t kCopyBufferSize = 32768;
inline constexpr std::size_t kControlBufferSize = 65536;
inline constexpr std::size_t kUdpBufferSize = 1672;

// The three process-wide pools: relay copying, control-message (JSON record) reading, and
// UDP datagrams. They are never destroyed, so tasks still running at exit stay safe.
BufferPool& copyBufferPool();
BufferPool& controlBufferPool();
BufferPool& udpBufferPool();

}  // namespace vex

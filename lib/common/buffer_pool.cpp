// Fixed-size buffer pools and the three process-wide instances.
#include "common/buffer_pool.hpp"

namespace vex {

BufferPool::BufferPool(std::size_t bufferSize, std::size_t maxIdle)
    : bufferSize_(bufferSize), maxIdle_(maxIdle) {}

Bytes BufferPool::Get() {
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      Bytes b = std::move(idle_.back());
      idle_.pop_back();
      return b;
    }
  }
  return Bytes(bufferSize_);
}

void BufferPool::Put(Bytes buffer) {
  if (buffer.size() != bufferSize_) return;
  std::lock_guard lock(mu_);
  if (idle_.size() < maxIdle_) idle_.push_back(std::move(buffer));
}

void BufferPool::DropIdle() {
  std::vector<Bytes> dropped;
  {
    std::lock_guard lock(mu_);
    dropped.swap(idle_);
  }
}

std::size_t BufferPool::idleCount() const {
  std::lock_guard lock(mu_);
  return idle_.size();
}

// Idle limits keep at most a few tens of MiB parked per pool.
BufferPool& copyBufferPool() {
  static BufferPool* const pool = new BufferPool(kCopyBufferSize, 1024);
  return *pool;
}

BufferPool& controlBufferPool() {
  static BufferPool* const pool = new BufferPool(kControlBufferSize, 64);
  return *pool;
}

BufferPool& udpBufferPool() {
  static BufferPool* const pool = new BufferPool(kUdpBufferSize, 4096);
  return *pool;
}

}  // namespace vex

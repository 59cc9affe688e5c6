// The run log's ring of entries.
#include "app/ring_buffer.hpp"

namespace vex {

// Keeps the latest entries in a fixed circular vector, with start and count marking the occupied
// part. Nothing here locks, so callers must serialize access.
void ringBuffer::push(ConnectionLog entry) {
  if (count < kCapacity) {
    buf[(start + count) % kCapacity] = std::move(entry);
    ++count;
  } else {
    // In a full ring the oldest slot is also the next to write. With start at 2999, the new start
    // is (2999 + 1) % 3000 = 0.
    buf[start] = std::move(entry);
    start = (start + 1) % kCapacity;
  }
}

std::vector<ConnectionLog> ringBuffer::snapshot() const {
  std::vector<ConnectionLog> entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) entries.push_back(buf[(start + i) % kCapacity]);
  return entries;
}

void ringBuffer::clear() {
  start = 0;
  count = 0;
}

}  // namespace vex

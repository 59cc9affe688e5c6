// The copy loop.
#include "relay/copy_buffer.hpp"

#include "common/buffer_pool.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <optional>

namespace vex {

// Alternates one read with one complete write until either side fails, so a slow destination holds
// back further reading. The size of each read picks the buffer for the next one.
asio::awaitable<CopyEnd> CopyBuffer(Stream& dst, Stream& src, std::atomic<std::uint64_t>* counted) {
  std::array<std::uint8_t, kIdleReadSize> idleBuffer;
  std::optional<PooledBuffer> pooled;
  CopyEnd copied;
  for (;;) {
    const asio::mutable_buffer into =
        pooled ? asio::buffer(pooled->bytes()) : asio::buffer(idleBuffer);
    auto [n, readErr] = co_await src.Read(into);
    if (n > 0) {
      auto [writeEc, written] = co_await dst.async_write_all(asio::buffer(into.data(), n),
                                                             asio::as_tuple(asio::use_awaitable));
      // Added before the checks, so the bytes of a partly failed write still count.
      copied.io.n += written;
      if (counted) counted->fetch_add(written, std::memory_order_relaxed);
      if (writeEc || written != n) {
        copied.io.err = writeEc ? Error(writeEc) : Error::Message("short write");
        copied.writeFailed = true;
        co_return copied;
      }
    }
    if (readErr) {
      copied.io.err = readErr;
      co_return copied;
    }
    // A 512-byte read moves to a pooled buffer; a later read of 511 bytes gives it back.
    if (n >= kIdleReadSize) {
      if (!pooled) pooled.emplace(copyBufferPool());
    } else {
      pooled.reset();
    }
  }
}

}  // namespace vex

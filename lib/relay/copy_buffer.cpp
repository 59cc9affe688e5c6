// The copy loop.
#include "relay/copy_buffer.hpp"

#include "common/buffer_pool.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <optional>

namespace vex {

asio::awaitable<IoResult> CopyBuffer(Stream& dst, Stream& src) {
  std::array<std::uint8_t, kIdleReadSize> idleBuffer;
  std::optional<PooledBuffer> pooled;
  IoResult copied;
  for (;;) {
    const asio::mutable_buffer into =
        pooled ? asio::buffer(pooled->bytes()) : asio::buffer(idleBuffer);
    auto [n, readErr] = co_await src.Read(into);
    if (n > 0) {
      auto [writeEc, written] = co_await dst.async_write_all(asio::buffer(into.data(), n),
                                                             asio::as_tuple(asio::use_awaitable));
      copied.n += written;
      if (writeEc) {
        copied.err = writeEc;
        co_return copied;
      }
      if (written != n) {
        copied.err = Error::Message("short write");
        co_return copied;
      }
    }
    if (readErr) {
      copied.err = readErr;
      co_return copied;
    }
    if (n >= kIdleReadSize) {
      if (!pooled) pooled.emplace(copyBufferPool());
    } else {
      pooled.reset();
    }
  }
}

}  // namespace vex

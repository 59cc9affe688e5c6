// The chunked reader under the session's frame reader.
#include "mux/chunk_reader.hpp"

#include <algorithm>
#include <cstring>

namespace vex::mux {

// Serves bytes out of one chunk, whose unread part runs from begin_ to end_. Both functions
// consume it from the front, and ReadFull alone refills it, once it is empty.
bool ChunkReader::TryRead(std::span<std::uint8_t> dst) noexcept {
  if (buffered() < dst.size()) return false;
  std::memcpy(dst.data(), chunk_.data() + begin_, dst.size());
  begin_ += dst.size();
  return true;
}

asio::awaitable<Error> ChunkReader::ReadFull(std::span<std::uint8_t> dst) {
  std::size_t done = 0;
  for (;;) {
    const std::size_t take = std::min(buffered(), dst.size() - done);
    std::memcpy(dst.data() + done, chunk_.data() + begin_, take);
    begin_ += take;
    done += take;
    if (done == dst.size()) co_return Error();
    // Everything buffered has been copied out by now, so the refill may overwrite the chunk from
    // its start.
    begin_ = end_ = 0;
    auto [n, err] = co_await stream_.Read(asio::buffer(chunk_));
    end_ = n;
    if (n == 0 && err) {
      if (err.IsEof() && done > 0) co_return Error(errc::unexpected_eof);
      co_return err;
    }
  }
}

}  // namespace vex::mux

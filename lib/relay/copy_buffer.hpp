// The relay's copy loop: bytes from one stream to another until something ends it.
#pragma once

#include "conn/stream.hpp"

#include <atomic>
#include <cstdint>

namespace vex {

// Reads of a direction that is waiting for data, from a source that cannot wait for
// readability without a buffer (TLS, Snappy, or any source of CopyBuffer), go into a small
// buffer of the direction's own: most relays are idle most of the time, and an idle relay
// should not pin a 32768-byte buffer per direction. The pooled buffer is taken once a read
// fills the small one (data is streaming) and given back once reads come in small again. The
// small buffer lives as long as the direction waits, so it is kept to what a typical request
// or keep-alive fits: with ten thousand such idle directions each byte here costs 10 KB.
inline constexpr std::size_t kIdleReadSize = 512;

// Copies from `src` to `dst`, one destination write per read, through pooled 32768-byte
// buffers while data streams. Always ends with an error, an ordinary end of the source
// ("EOF") included; bytes that arrive together with a read error are written first. A write
// that takes fewer bytes than offered without an error ends the copy with "short write".
// The count is the bytes written; when `counted` is given, each write's bytes are also added
// to it (relaxed: only its sums are read).
struct CopyEnd {
  IoResult io;
  bool writeFailed = false;  // the error came from writing to `dst`, not from reading `src`
};
asio::awaitable<CopyEnd> CopyBuffer(Stream& dst, Stream& src,
                                    std::atomic<std::uint64_t>* counted = nullptr);

}  // namespace vex

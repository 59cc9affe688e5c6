// Reading a stream's link record within a time limit: a stream that has not delivered its
// record in time is closed, so a server cannot keep streams waiting for ever.
#pragma once

#include "common/result.hpp"
#include "conn/link.hpp"
#include "conn/stream.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>

namespace vex {

// GetLinkInfo on a Conn over `stream`, bounded by `limit` for the whole record (length and
// body together, so a record trickled in byte by byte is bounded as well). Past the limit
// the stream is closed and the result is errc::timeout with the text "no link record
// within the time limit".
asio::awaitable<Result<std::optional<Link>>> readLinkWithin(
    StreamPtr stream, std::chrono::steady_clock::duration limit);

}  // namespace vex

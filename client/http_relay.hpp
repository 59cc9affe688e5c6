// The HTTP mode of a tunnel stream: requests are read one by one from the stream and written
// to the target; the target's answers flow back unchanged.
#pragma once

#include "client/logger.hpp"
#include "conn/link.hpp"
#include "conn/stream.hpp"

namespace vex {

asio::awaitable<void> relayHttp(StreamPtr stream, const Link& link, const SessionLog& log);

}  // namespace vex

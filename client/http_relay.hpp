// The HTTP mode of a tunnel stream: requests are read one by one from the stream and written
// to the target; the target's answers flow back unchanged.
#pragma once

#include "client/logger.hpp"
#include "conn/link.hpp"
#include "conn/stream.hpp"
#include "relay/traffic.hpp"

namespace vex {

// Requests' bytes are added to `counters->in`, answers' to `counters->out` (when given).
asio::awaitable<void> relayHttp(StreamPtr stream, const Link& link, const SessionLog& log,
                                std::shared_ptr<StreamCounters> counters = nullptr);

// The request half of the relay: reads requests from `client` one at a time and writes each
// to `server` (header in origin form, body streamed as it came) until a read or a write
// fails or `client` ends. Closes neither stream. The bytes written to `server` are added to
// `counted` when it is given.
asio::awaitable<void> ForwardHttpRequests(Stream& client, Stream& server, const SessionLog& log,
                                          std::atomic<std::uint64_t>* counted = nullptr);

}  // namespace vex

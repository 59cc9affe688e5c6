// The HTTP mode of a tunnel stream: requests are read one by one from the stream and written
// to the target; the target's answers flow back unchanged.
#pragma once

#include "client/logger.hpp"
#include "client/stream_gate.hpp"
#include "conn/link.hpp"
#include "conn/stream.hpp"
#include "relay/traffic.hpp"

namespace vex {

// The target is dialled through the session's gate. A request whose body cannot be framed
// soundly is answered with 400, after the answers to the requests before it, and the
// stream ends. Requests' bytes are added to `counters->in`, the target's answers' to
// `counters->out` (when given).
asio::awaitable<void> relayHttp(StreamPtr stream, const Link& link, const SessionLog& log,
                                StreamGate& gate, StreamGate::Ticket& ticket,
                                std::shared_ptr<StreamCounters> counters = nullptr);

// How forwarding ended: the outside party ended or a read or write failed, or a request
// came whose body's framing is unsound (see transferCodingIsSound), which was not forwarded.
enum class HttpForwardEnd { ended, unsoundFraming };

// The request half of the relay: reads requests from `client` one at a time and writes each
// to `server` (header in origin form, body streamed as it came) until a read or a write
// fails, `client` ends or a request cannot be framed. Closes neither stream. The bytes
// written to `server` are added to `counted` when it is given.
asio::awaitable<HttpForwardEnd> ForwardHttpRequests(Stream& client, Stream& server,
                                                    const SessionLog& log,
                                                    std::atomic<std::uint64_t>* counted = nullptr);

}  // namespace vex
